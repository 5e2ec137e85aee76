#!/usr/bin/env bash
# Brings the client's translation files up to date with its sources (lupdate from Debian's Qt
# tools): new texts enter unfinished, texts no longer in the sources leave. Usage:
#   update_translations.sh [FILE.ts ...]
# With no file, the files of src/Jurisline/resources/Language/ are updated in place; a test
# passes copies of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=$(command -v lupdate || command -v lupdate-qt5 || echo /usr/lib/qt5/bin/lupdate)
if [ $# -eq 0 ]; then
  set -- "$root"/src/Jurisline/resources/Language/jurisLine_*.ts
fi
# The client's C++ and forms only (its web pages carry their own texts); includes are written
# from src/.
"$lupdate" -silent -no-obsolete -locations none -extensions cpp,h,ui -I "$root/src" "$root/src/Jurisline" -ts "$@"
