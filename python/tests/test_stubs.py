"""The type stubs beside the module name what the module has."""

import ast
import pathlib

import quorvel


def test_stubs_name_every_public_name():
    stubs = ast.parse((pathlib.Path(quorvel.__file__).parent / "quorvel.pyi").read_text())
    top = {node.name: node for node in stubs.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    assert set(top) == {name for name in dir(quorvel) if not name.startswith("_")}
    for name in ("Series", "FitResult", "ExportError", "SvdResult", "GlobalFitResult"):
        members = {getattr(node, "name", None) or node.target.id
                   for node in top[name].body if isinstance(node, (ast.FunctionDef, ast.AnnAssign))}
        public = {m for m in vars(getattr(quorvel, name)) if not m.startswith("_")}
        assert public <= members, name
