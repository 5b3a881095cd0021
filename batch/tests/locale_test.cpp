// The batch command's own locale table against Qt, which the window asks:
// the same regional settings must give both the same decimal separator.

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "batch/convert_options.h"

namespace quorvel {
namespace {

// What the window reads numbers with under the locale `name`.
char QtDecimalSeparator(const std::string& name) {
    const QString point = QLocale(QString::fromStdString(name)).decimalPoint();
    if (point.size() == 1 && point.front().unicode() < 0x80) {
        const char c = static_cast<char>(point.front().unicode());
        if (IsDecimalSeparatorAllowed(c)) return c;
    }
    return '.';
}

// Every form a locale Qt knows can be named in: "de_CH", "de-CH",
// "de_Latn_CH", the bare language, each also as a POSIX name with a codeset
// or a modifier, and the language's other codes ("deu_CH", "ger").
std::set<std::string> LocaleNames() {
    std::set<std::string> languages;
    std::set<std::string> territories;
    std::set<std::string> names = {"C", "POSIX", "", "C.UTF-8", "xx", "xx_YY", "de__CH", "de_CH_x", "DE_ch", "sr_Latn_XX"};
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const std::string language = QLocale::languageToCode(locale.language()).toStdString();
        const std::string script = QLocale::scriptToCode(locale.script()).toStdString();
        const std::string territory = QLocale::territoryToCode(locale.territory()).toStdString();
        for (const std::string& base : {locale.name().toStdString(), locale.bcp47Name().toStdString(), language,
                                        language + "_" + script, language + "_" + script + "_" + territory}) {
            for (const char* suffix : {"", ".UTF-8", "@euro", ".ISO-8859-15@euro"}) names.insert(base + suffix);
        }
        if (locale.language() == QLocale::C) continue;
        for (const auto type : {QLocale::ISO639Part2B, QLocale::ISO639Part2T, QLocale::ISO639Part3}) {
            const std::string code = QLocale::languageToCode(locale.language(), type).toStdString();
            if (!code.empty()) names.insert({code, code + "_" + territory});
        }
        languages.insert(language);
        territories.insert(territory);
    }
    // Languages with territories that are not theirs fall back in their own way.
    for (const std::string& language : languages) {
        for (const std::string& territory : territories) names.insert(language + "_" + territory);
    }
    return names;
}

TEST(LocaleDecimalSeparator, AgreesWithQtForEveryLocaleName) {
    const std::set<std::string> names = LocaleNames();
    ASSERT_GT(names.size(), 10000u);
    int disagreements = 0;
    for (const std::string& name : names) {
        const char qt = QtDecimalSeparator(name);
        const char ours = LocaleDecimalSeparator(name);
        if (ours != qt && ++disagreements <= 20) ADD_FAILURE() << "'" << name << "': Qt '" << qt << "', ours '" << ours << "'";
    }
    EXPECT_EQ(disagreements, 0);
}

TEST(LocaleDecimalSeparator, AgreesWithQtForEveryLanguageCode) {
    // Every two- and three-letter code, so retired and alternative codes
    // ("iw", "no", "ger") are held to Qt's reading too.
    std::string code;
    for (const std::size_t length : {2u, 3u}) {
        std::size_t total = 1;
        for (std::size_t i = 0; i < length; ++i) total *= 26;
        for (std::size_t k = 0; k < total; ++k) {
            code.assign(length, 'a');
            for (std::size_t i = length, rest = k; i-- > 0; rest /= 26) code[i] = static_cast<char>('a' + rest % 26);
            ASSERT_EQ(LocaleDecimalSeparator(code), QtDecimalSeparator(code)) << code;
        }
    }
}

// The variables that choose the locale, set for one case and put back after.
class RegionalSettings : public testing::Test {
protected:
    void SetUp() override {
        for (const char* variable : kVariables) {
            const char* value = std::getenv(variable);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) Set(kVariables[i], saved_[i]);
    }
    static void Set(const char* variable, const std::optional<std::string>& value) {
        if (value) ::setenv(variable, value->c_str(), 1);
        else ::unsetenv(variable);
    }
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_NUMERIC", "LANG"};

private:
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(RegionalSettings, FirstNonEmptyVariableDecides) {
    struct Case {
        std::optional<std::string> lcAll, lcNumeric, lang;
        char expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, '.'},
        {std::nullopt, std::nullopt, "de_DE.UTF-8", ','},
        {std::nullopt, "de_CH.UTF-8", "de_DE.UTF-8", '.'},  // LC_NUMERIC over LANG
        {"de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", ','},  // LC_ALL over both
        {"C", std::nullopt, "de_DE.UTF-8", '.'},
        {"", std::nullopt, "de_DE.UTF-8", ','},              // an empty variable is skipped
        {"", "", "fr_FR.UTF-8", ','},
        {"", "", "", '.'},
    };
    for (const Case& c : cases) {
        Set("LC_ALL", c.lcAll);
        Set("LC_NUMERIC", c.lcNumeric);
        Set("LANG", c.lang);
        EXPECT_EQ(SystemDecimalSeparator(), c.expected)
            << "LC_ALL=" << c.lcAll.value_or("(unset)") << " LC_NUMERIC=" << c.lcNumeric.value_or("(unset)")
            << " LANG=" << c.lang.value_or("(unset)");
    }
}

}  // namespace
}  // namespace quorvel
