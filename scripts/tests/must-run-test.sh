#!/usr/bin/env bash
# check_must_run on sample CTest listings and run outputs: a listing with
# every must-run test passes; a missing one, a skipped one, or (when not
# root) a skipped permission case fails, naming the test.
set -uo pipefail
source "$(dirname "$0")/../must-run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/listing" <<'LIST'
Test project /build
  Test   #1: loader.ExportFile.CannotOpenWithoutPermission
  Test   #2: window.Window/SaveFault.KeepsEveryFileAndTheWindowGoesOn/ReadOnlyFolder  # GetParam() = ReadOnlyFolder
  Test   #3: window.Window/SaveFault.KeepsEveryFileAndTheWindowGoesOn/FullFileSystem  # GetParam() = FullFileSystem
  Test   #4: ConvertTest.FullFileSystem
  Test   #5: window.UnderGermanLocale
  Test  #12: window.X11Smoke
  Test  #14: window.X11Screen
  Test  #15: window.X11Busy

Total Tests: 8
LIST
grep -v X11Smoke "$work/listing" >"$work/listing-without-x11"
# The release build's listing has the write-fault table too.
{ grep -v Total "$work/listing"; echo '  Test  #13: Table/WriteFaults.OldOutputOrTheWholeNewOneNoTemporaryFileExitOne/Single_write_EIO'; } \
  >"$work/release-listing"

# A run's closing lines: what did not run.
skipped_run() {
  printf '100%% tests passed, 0 tests failed out of 6\n\nThe following tests did not run:\n'
  local name
  for name in "$@"; do printf '\t%3d - %s (Skipped)\n' 1 "$name"; done
}
printf '100%% tests passed, 0 tests failed out of 6\n' >"$work/all-ran"
skipped_run loader.ExportFile.CannotOpenWithoutPermission \
  'window.Window/SaveFault.KeepsEveryFileAndTheWindowGoesOn/ReadOnlyFolder  # GetParam() = ReadOnlyFolder' \
  >"$work/permission-skipped"
skipped_run window.X11Smoke >"$work/x11-skipped"
skipped_run ConvertTest.FullFileSystem >"$work/full-skipped"
skipped_run 'window.Window/SaveFault.KeepsEveryFileAndTheWindowGoesOn/FullFileSystem  # GetParam() = FullFileSystem' \
  >"$work/window-full-skipped"
skipped_run window.OtherTest >"$work/other-skipped"
skipped_run Table/WriteFaults.OldOutputOrTheWholeNewOneNoTemporaryFileExitOne/Single_write_EIO >"$work/fault-skipped"

failures=0
# expect PASS|FAIL "what" WORD-IN-ERROR ARGS...
expect() {
  local want=$1 what=$2 word=$3
  shift 3
  local errors rc
  errors=$(check_must_run "$@" 2>&1 >/dev/null)
  rc=$?
  if [[ $want == PASS && $rc -ne 0 ]] || [[ $want == FAIL && $rc -eq 0 ]]; then
    echo "FAILED: $what: expected $want, got exit $rc: $errors"
    failures=$((failures + 1))
  elif [[ -n $word ]] && ! grep -q -- "$word" <<<"$errors"; then
    echo "FAILED: $what: the error does not name $word: $errors"
    failures=$((failures + 1))
  fi
}

expect PASS "everything ran" "" "$work/listing" "$work/all-ran"
expect PASS "another test skipped" "" "$work/listing" "$work/other-skipped"
expect PASS "permission cases skipped as root (run as nobody instead)" "" \
  "$work/listing" "$work/permission-skipped" --as-root
expect FAIL "permission cases skipped as a user" CannotOpenWithoutPermission \
  "$work/listing" "$work/permission-skipped"
expect FAIL "X11 test not registered" X11Smoke "$work/listing-without-x11" "$work/all-ran"
expect FAIL "X11 test skipped" X11Smoke "$work/listing" "$work/x11-skipped" --as-root
expect FAIL "a full-disk case skipped in the second run" ConvertTest.FullFileSystem \
  "$work/listing" "$work/all-ran" "$work/full-skipped"
expect FAIL "a parameterised full-disk case skipped" SaveFault.KeepsEveryFileAndTheWindowGoesOn/FullFileSystem \
  "$work/listing" "$work/window-full-skipped" --as-root
expect PASS "a sanitizer build without the write-fault table" "" "$work/listing" "$work/all-ran" --as-root
expect FAIL "the release build without the write-fault table" WriteFaults \
  "$work/listing" "$work/all-ran" --as-root --release
expect PASS "the release build with it" "" "$work/release-listing" "$work/all-ran" --as-root --release
expect FAIL "the write-fault table skipped in the release build" WriteFaults \
  "$work/release-listing" "$work/fault-skipped" --as-root --release

if ((failures)); then
  exit 1
fi
echo "PASSED"
