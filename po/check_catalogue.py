"""Fails when the Chinese catalogue and the program's messages disagree.

check_catalogue.py SOURCE_DIR PO

The texts the sources pass to tr() or mark with tr_noop() (tr_refusal() and
tr_noop_refusal() for the refusals of a list), or mark with
tr_noop_ctx() under a context (found by xgettext), are merged into PO by
msgmerge without fuzzy matching: each must come out translated and not
fuzzy (msgattrib selects the rest), and an entry that no source uses any more
(left obsolete by the merge) fails too, so that translators are not left
working on dead texts. Each translation must hold the same set of {0}, {1},
... placeholders as its English, which no gettext format checks.

The Chinese of the tool's own wording lives in PO alone: a string literal in
batch/ that holds Chinese fails unless it is one of the contract's texts,
which stay as the contract writes them (CONTRACT_TEXTS).
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gettext_tools import ToolError, compiled, extract, keys, run, sources  # noqa: E402

# The Chinese literals batch/ may hold: the texts of the contract, which the
# user and other programs meet as they are in every language (the dialogue's
# prompts, the finish line, header cells, the name of the workbook of numbers
# without a row, the service's own expiry text in the table of ends). Every
# other Chinese text is a translation, kept in the catalogue.
CONTRACT_TEXTS = frozenset((
    "请输入excel文件路径:", "请输入状态码：", "请输入要搜索的活动名：",
    "请输入要选择的活动名：", "请输入要选择的营销方式名：",
    ", 'Finish-----------------------共耗时', '",
    "手机号", "营销活动", "营销方式", "姓名", "主套餐", "入网时间", "余额", "用户状态",
    "近三个月均话费", "区县名称", "网格名称", "微网格名称",
    "原因", "说明", " 未写入.xlsx",
    "a line naming the number and its row in the list, then 登录状态过期",
    # What lists hold rather than what the tool says: dates written the
    # Chinese way (2024年5月6日), recognised when a cell is read.
    "年", "月", "日", "日 ",
    # Words of a header that names a column of phone numbers (号码, 手机,
    # 电话, 服务号码), recognised when a list's first column is judged.
    "号码", "手机", "电话",
))
CHINESE = re.compile("[\u2e80-\u9fff\uf900-\ufaff\ufe30-\ufe4f\uff00-\uffef]")


PLACEHOLDER = re.compile(r"\{[0-9]+\}")


def describe(key):
    """An entry named in a problem report: its English, and its context."""
    context, _, msgid = key.rpartition("\x04")
    return repr(msgid) + (f" (context {context!r})" if context else "")


def where(root, literal):
    """The file and line of batch/ that hold a literal."""
    for path in sources(root, ("batch",)):
        with open(os.path.join(root, path), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if '"' + literal + '"' in line:
                    return f"{path}:{number}"
    return "batch/"


def problems_of(root, po_path):
    with open(po_path, "rb") as f:
        po = f.read()
    repeated = keys(run("msguniq", "--repeated", "--no-wrap", po_path))
    if repeated:  # the other tools refuse such a file
        return [f"{po_path}: msgid repeated: {describe(key)}" for key in repeated], 0
    problems = []
    template = extract(root)
    merged = run("msgmerge", "--quiet", "--no-fuzzy-matching", "--no-wrap", po_path, "-",
                 text=template)
    entries = set(keys(po))
    for key in keys(run("msgattrib", "--untranslated", "--no-obsolete", "-", text=merged)):
        problems.append(f"{po_path}: {'no translation of' if key in entries else 'no entry for'} "
                        f"{describe(key)}")
    for key in keys(run("msgattrib", "--only-fuzzy", "--no-obsolete", "-", text=merged)):
        problems.append(f"{po_path}: fuzzy translation of {describe(key)}")
    for key in keys(run("msgattrib", "--only-obsolete", "--clear-obsolete", "-", text=merged)):
        problems.append(f"{po_path}: no source uses {describe(key)}")
    for key, translated in compiled(po).items():
        if set(PLACEHOLDER.findall(key)) != set(PLACEHOLDER.findall(translated)):
            problems.append(f"{po_path}: placeholders differ: {describe(key)} has "
                            f"{sorted(set(PLACEHOLDER.findall(key)))}, its translation "
                            f"{sorted(set(PLACEHOLDER.findall(translated)))}")
    for literal in keys(extract(root, ("batch",), "--extract-all")):
        if CHINESE.search(literal) and literal not in CONTRACT_TEXTS:
            problems.append(f"{where(root, literal)}: Chinese written in the source: {literal!r}; "
                            f"mark its English with tr_noop_ctx() and translate it in the "
                            f"catalogue, or, for a text of the contract, list it in "
                            f"CONTRACT_TEXTS")
    return problems, len(keys(template))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_catalogue.py SOURCE_DIR PO")
    try:
        problems, count = problems_of(sys.argv[1], sys.argv[2])
    except ToolError as error:
        sys.exit(str(error))
    for problem in problems:
        print(problem)
    print(f"{count} messages, {len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
