#!/usr/bin/env python3
"""Fails when the Chinese catalogue and the program's messages disagree.

check_catalogue.py SOURCE_DIR PO

Every text that the sources pass to tr() or mark with tr_noop(), or mark
with tr_noop_ctx() under a context (found by xgettext, which joins adjacent
literals as the compiler does), must have an entry in PO, under the same
context, with a translation that is not fuzzy and that holds the same set of
{0}, {1}, ... placeholders; an entry that no source uses any more fails too,
so that translators are not left working on dead texts.

The Chinese of the tool's own wording lives in PO alone: a string literal in
batch/ that holds Chinese fails unless it is one of the contract's texts,
which stay as the contract writes them (CONTRACT_TEXTS).
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from po_entries import PoError, placeholders, read_po  # noqa: E402

FOLDERS = ("app", "batch", "service", "platform")

# What xgettext is told to extract: tr("text", ...), tr_noop("text") and
# tr_noop_ctx("context", "text").
KEYWORDS = ("--keyword=tr", "--keyword=tr_noop", "--keyword=tr_noop_ctx:1c,2")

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


def sources(root, folders=FOLDERS):
    found = []
    for folder in folders:
        for base, _, names in os.walk(os.path.join(root, folder)):
            found += [os.path.relpath(os.path.join(base, n), root) for n in names
                      if n.endswith((".cpp", ".h"))]
    return sorted(found)


def run_xgettext(root, files, options, quiet=False):
    """The entries xgettext finds in `files`; `quiet` keeps its warnings (on
    every literal that is no message, with --extract-all) unless it fails."""
    with tempfile.TemporaryDirectory() as scratch:
        pot = os.path.join(scratch, "messages.pot")
        done = subprocess.run(["xgettext", "--language=C++", "--from-code=UTF-8", *options,
                               "--no-wrap", "--output", pot, *files], cwd=root,
                              stderr=subprocess.PIPE if quiet else None, text=True)
        if done.returncode != 0:
            raise PoError(f"xgettext failed ({done.returncode}): {done.stderr or ''}".strip())
        if not os.path.exists(pot):  # xgettext writes nothing when it finds nothing
            return []
        return read_po(pot)


def extract(root):
    """The texts the sources give to the catalogue, as PO entries."""
    return run_xgettext(root, sources(root), KEYWORDS)


def chinese_literals(root):
    """The string literals of batch/ that hold Chinese and are no contract text."""
    literals = run_xgettext(root, sources(root, ("batch",)), ("--extract-all", *KEYWORDS),
                            quiet=True)
    return [e for e in literals if CHINESE.search(e.msgid) and e.msgid not in CONTRACT_TEXTS]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_catalogue.py SOURCE_DIR PO")
    root, po_path = sys.argv[1], sys.argv[2]
    try:
        wanted = extract(root)
        have = {e.key: e for e in read_po(po_path)}
        stray = chinese_literals(root)
    except PoError as error:
        sys.exit(str(error))

    problems = []
    for message in wanted:
        where = " ".join(message.references)
        entry = have.get(message.key)
        if entry is None:
            problems.append(f"{where}: no entry for {message.describe()}")
        elif not entry.msgstr:
            problems.append(f"{po_path}:{entry.line}: no translation of {message.describe()}")
        elif entry.fuzzy:
            problems.append(f"{po_path}:{entry.line}: fuzzy translation of {message.describe()}")
        elif placeholders(entry.msgstr) != placeholders(entry.msgid):
            problems.append(f"{po_path}:{entry.line}: placeholders differ: {message.describe()} "
                            f"has {sorted(placeholders(entry.msgid))}, its translation "
                            f"{sorted(placeholders(entry.msgstr))}")
    used = {m.key for m in wanted}
    for key, entry in have.items():
        if key not in used:
            problems.append(f"{po_path}:{entry.line}: no source uses {entry.describe()}")
    for literal in stray:
        problems.append(f"{' '.join(literal.references)}: Chinese written in the source: "
                        f"{literal.msgid!r}; mark its English with tr_noop_ctx() and translate it "
                        f"in the catalogue, or, for a text of the contract, list it in "
                        f"CONTRACT_TEXTS")
    for problem in problems:
        print(problem)
    print(f"{len(wanted)} messages, {len(have)} entries, {len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
