#!/usr/bin/env bash
# The zip staff unpack, packed by scripts/win64/package from the built exe:
# ASCII entry names (Windows 7's zip folder ignores the UTF-8 flag), the
# guide as an HTML page that declares UTF-8 and has its Chinese title and
# tables, the service address named in the guide when one is built in, the
# demo's sample list only in a zip for the loopback simulator (a template of
# the header alone for a real service), and an
# exe whose resources (read by wrestool, as Explorer's Properties would) hold
# the icon (48, 32, 24 and 16 pixels), the version information and the
# manifest for Windows 7 to 11.
# usage: package.sh OFFERSCAN_EXE SOURCE_DIR VERSION
set -euo pipefail
exe=$1 source_dir=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

bash "$source_dir/scripts/win64/package" "$work/plain.zip" "$exe" "$version" "$source_dir"
bash "$source_dir/scripts/win64/package" "$work/for.zip" "$exe" "$version" "$source_dir" \
  https://yx.example.cn:8443
bash "$source_dir/scripts/win64/package" "$work/loop.zip" "$exe" "$version" "$source_dir" \
  http://127.0.0.1:9004

/usr/bin/python3 - "$work" "$version" <<'PY' || exit 1
import sys, zipfile
import openpyxl
work, version = sys.argv[1:]
for name, url, loopback in [("plain.zip", None, True),
                            ("for.zip", "https://yx.example.cn:8443", False),
                            ("loop.zip", "http://127.0.0.1:9004", True)]:
    with zipfile.ZipFile(f"{work}/{name}") as z:
        names = z.namelist()
        folder = f"offerscan-{version}/"
        listed = "phones.xlsx" if loopback else "list-template.xlsx"
        want = [folder + n for n in ("offerscan.exe", listed, "guide.html")]
        assert names == want, f"{name}: entries {names}"
        assert all(n.isascii() for n in names)
        html = z.read(folder + "guide.html").decode("utf-8")
        # A zip for a real service holds no number anyone could query by
        # mistake: the template is the header alone.
        if not loopback:
            with open(f"{work}/template.xlsx", "wb") as f:
                f.write(z.read(folder + listed))
            rows = [r for r in openpyxl.load_workbook(f"{work}/template.xlsx").active.values
                    if any(v is not None for v in r)]
            assert rows == [("手机号码",)], f"{name}: the template holds {rows}"
            assert "<code>list-template.xlsx</code>" in html, "the guide does not name the template"
    assert '<meta charset="utf-8">' in html[:300], "no charset declared near the top"
    assert "<title>offerscan 使用说明</title>" in html, "title"
    assert html.count("<table>") >= 3, "the guide's tables are not tables"
    assert "Windows 7 SP1" in html, "the systems supported are not named"
    if url:
        assert f"<code>{url}</code>" in html, "the built-in address is not named"
    else:
        assert "本安装包内置的服务地址" not in html
print("zip: ASCII names, guide.html in UTF-8 with its title and tables, address named when built "
      "in, the sample list for the loopback build and a template without numbers otherwise")
PY

cd "$work"
resources=$(wrestool -l "$exe")
echo "$resources"
for type in 3 14 16 24; do  # icon, group icon, version, manifest
  grep -q -- "--type=$type " <<<"$resources" || fail "no resource of type $type"
done
# The icon has the sizes Explorer's views and a scaled display ask for.
wrestool -x --type=14 "$exe" >icon.ico
sizes=$(icotool -l icon.ico | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
[ "$sizes" = "16 24 32 48 " ] || fail "the icon's images are $sizes, not 16 24 32 48"
wrestool -x --raw --type=24 "$exe" >manifest.xml
for text in 'level="asInvoker"' '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true' \
  35138b9a-5d96-4fbd-8e2d-a2440225f93a 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  grep -qF "$text" manifest.xml || fail "the manifest lacks $text"
done
wrestool -x --raw --type=16 "$exe" >version.bin
/usr/bin/python3 - version.bin "$version" <<'PY' || exit 1
import sys
text = open(sys.argv[1], "rb").read().decode("utf-16-le", "replace")
for want in ["ProductName", "offerscan", "FileDescription", "手机号营销活动批量查询",
             "ProductVersion", sys.argv[2]]:
    assert want in text, f"the version information lacks {want}"
print("exe: icon, version information (Chinese description, version " + sys.argv[2] +
      "), manifest for Windows 7 to 11")
PY
