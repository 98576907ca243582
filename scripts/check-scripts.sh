#!/usr/bin/env bash
# Refuses features of bash 4 and later in the project's bash code, which
# macOS runs with its /bin/bash 3.2: scripts/*.sh, .ci/run, the lint's own
# test and the recipes of the Makefile (whose SHELL is /bin/bash). Prints each offence as
#   <file>:<line>: <feature>: <the line>
# and fails when there is one. Comments and the bodies of quoted here-documents
# (text for another program) are not read. In a Makefile (a file named
# Makefile or *.mk) only recipe lines count, with $$ read as $.
#   scripts/check-scripts.sh [file...]    default: the files above, this one aside
#                                         (its patterns would match themselves)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$#" -gt 0 ]; then
  files=("$@")
else
  files=()
  for file in scripts/*.sh .ci/run tests/scripts/check-scripts-test.sh Makefile; do
    [ "$file" = scripts/check-scripts.sh ] || files+=("$file")
  done
fi

# One rule a line: what it finds, a tab, an extended regular expression over
# a line of code.
rules=$(
  cat <<'RULES'
declare -A, -n, -l, -u or -g	(^|[^[:alnum:]_])(declare|typeset)([[:space:]]+[-+][[:alpha:]]+)*[[:space:]]+-[[:alpha:]]*[Anlug]
local -A, -n, -l or -u	(^|[^[:alnum:]_])local([[:space:]]+[-+][[:alpha:]]+)*[[:space:]]+-[[:alpha:]]*[Anlu]
mapfile or readarray	(^|[^[:alnum:]_-])(mapfile|readarray)([^[:alnum:]_-]|$)
case conversion ${var,,} ${var^^} ${var,} ${var^}	[$][{][#!]?[[:alnum:]_]+([[][^]]*[]])?(,|\^)
&>> redirection	&>>
|& pipe	[|]&
coproc	(^|[^[:alnum:]_-])coproc([^[:alnum:]_-]|$)
shopt globstar or lastpipe	(^|[^[:alnum:]_-])shopt[[:space:]].*(globstar|lastpipe)
wait -n	(^|[^[:alnum:]_-])wait[[:space:]]+(-[[:alpha:]]+[[:space:]]+)*-[[:alpha:]]*n
${var@Q} and other @ transformations	[$][{][#!]?[[:alnum:]_]+([[][^]]*[]])?@[QEPAaKkULu]
negative array index	[$][{][#!]?[[:alnum:]_]+[[][[:space:]]*-[[:space:]]*[0-9]
negative array index	(^|[^[:alnum:]_$])[[:alpha:]_][[:alnum:]_]*[[][[:space:]]*-[[:space:]]*[0-9]+[[:space:]]*[]][+]?=
negative array index	(^|[^[:alnum:]_-])unset[[:space:]].*[[][[:space:]]*-[[:space:]]*[0-9]
RULES
)

# awk reads the rules, then one file; `make` says whether it is a Makefile.
program='
BEGIN { FS = "\t" }
FNR == NR { what[++count] = $1; pattern[count] = $2; next }
{
  line = $0
  if (make) {
    recipe = continued || line ~ /^\t/
    continued = recipe && line ~ /\\$/
    if (!recipe) next
    gsub(/[$][$]/, "$", line)
  }
  if (heredoc != "") {
    body = line
    if (strip) sub(/^\t+/, "", body)
    if (body == heredoc) heredoc = ""
    next
  }
  code = line
  sub(/(^|[[:space:]])#.*$/, "", code)
  said = ""
  for (i = 1; i <= count; i++) {
    if (code ~ pattern[i] && what[i] != said) {
      shown = $0
      sub(/^[[:space:]]+/, "", shown)
      print FILENAME ":" FNR ": " what[i] ": " shown
      said = what[i]
      found = 1
    }
  }
  # A quoted here-document: its body is text, up to the line of its word.
  if (match(code, /(^|[^<])<<-?[[:space:]]*(\047[[:alnum:]_]+\047|"[[:alnum:]_]+")/)) {
    word = substr(code, RSTART, RLENGTH)
    strip = word ~ /<<-/
    sub(/^.*<<-?[[:space:]]*/, "", word)
    heredoc = substr(word, 2, length(word) - 2)
  }
}
END { exit found ? 1 : 0 }
'

status=0
for file in "${files[@]}"; do
  case "$(basename "$file")" in Makefile | *.mk) make=1 ;; *) make=0 ;; esac
  awk -v make="$make" "$program" <(printf '%s\n' "$rules") "$file" || status=1
done
[ "$status" -eq 0 ] && echo "Scripts: no bash 4 features in ${#files[@]} files."
exit "$status"
