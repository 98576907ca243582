#!/usr/bin/env bash
# Every line below a "refused" heading uses a feature of bash 4 or later;
# every line below an "accepted" heading is fine in bash 3.2.
# refused
declare -A table=([a]=1)
declare -rA frozen=([b]=2)
typeset -n ref=table
declare -l lower=ABC
declare -u upper=abc
declare -g global=1
declare -i -g counted=1
local -n alias=table
local -A map
mapfile -t lines < list.txt
readarray lines < list.txt
echo "${name,,}" "${name^^}" "${name,}" "${name^}" "${items[@],,}"
make &>> build.log
make |& tee build.log
coproc worker { cat; }
shopt -s globstar
shopt -s lastpipe
wait -n
echo "${name@Q}" "${items[@]@Q}"
echo "${items[-1]}" "${#items[-2]}"
items[-1]=last
unset 'items[-1]'
# accepted
declare -a indexed=(1 2)
declare -r fixed=1
local -r constant=1
echo "${#items[@]}" "${name:-default}" "${name: -1}" "${items[@]: -1}" "${name/a/b}" "${!prefix@}"
[ -e file ] && x=$((y - 1)) && echo "a|b" &>/dev/null
wait "$pid"
shopt -s nullglob
read -r a b <<<"$line"
echo "${items[$i - 1]}" "${items[i-1]}"
sed -E 's/[-0-9]+//' <<<"declare"
# declare -A in a comment is not read
echo done # mapfile after a comment is not read
cat <<'PY'
text for another program: declare -A ${name,,} |& mapfile
PY
cat <<-"TXT"
	declare -A in an indented, quoted here-document
	TXT
# refused: an unquoted here-document's body is expanded by bash
cat <<EOF2
${name^^}
EOF2
