#!/usr/bin/env bash
# A program's manual page against the program itself: the options come from its --help (and
# each verb's, for the verbs its --help lists), read now, never from a list kept here.
#   man_page_options_test.sh PAGE PROGRAM
# Fails when
#   - an option of the program (or of one of its verbs) is not a term of the page (.TP);
#   - a long option of a command is not in the page's synopsis line of that command, nor in
#     a section that line names as a placeholder ("[FORM OPTIONS]");
#   - the page names an option the program takes nowhere, a synopsis line names one its
#     command refuses, or a section named by a synopsis line holds one its command refuses.
set -euo pipefail

page=$1
shift
program=("$@")
name=$(basename "${program[0]}")
problems=0
problem() {
  echo "$page: $*"
  problems=$((problems + 1))
}

# --- The program ---------------------------------------------------------------------------

# Options of one command's --help, one a line: the names at the start of its option lines
# ("  -h,--help", "  -h, --help", "  --model MODEL=K20 ..."); wrapped descriptions are
# indented further and start with text.
options_of() {
  local text
  text=$("${program[@]}" "$@" --help 2>&1) || { echo "cannot run: ${program[*]} $* --help" >&2; return 1; }
  grep -E '^ {1,4}-' <<<"$text" | sed -E 's/^ +//' |
    grep -oE '^(-[A-Za-z0-9], ?)*--?[A-Za-z0-9][A-Za-z0-9-]*' | tr ',' '\n' | tr -d ' ' | sort -u
}

# Verbs that a command's --help lists under "Subcommands:".
verbs_of() {
  "${program[@]}" "$@" --help 2>&1 |
    awk '/^[A-Za-z]+:$/ { listing = ($0 == "Subcommands:") ; next }
         listing && /^  [a-z][a-z0-9-]*( |$)/ { print $1 }'
}

# Every command, by its words: "tavrin-cli", "tavrin-cli records list".
declare -A accepts # command -> " option option ... "
commands=()
walk() {
  local command=$1 verb options
  local -a verbs
  read -r -a verbs <<<"${command#"$name"}"
  options=$(options_of "${verbs[@]}") || exit 1
  if ! grep -qx -- --help <<<"$options"; then
    echo "cannot read the options of '$command --help': no --help among them" >&2
    exit 1
  fi
  accepts[$command]=" $(tr '\n' ' ' <<<"$options")"
  commands+=("$command")
  for verb in $(verbs_of "${verbs[@]}"); do
    walk "$command $verb"
  done
}
walk "$name"
all_options=$(for command in "${commands[@]}"; do tr ' ' '\n' <<<"${accepts[$command]}"; done |
  sed '/^$/d' | sort -u)

# --- The page ------------------------------------------------------------------------------

# The page's lines as a reader sees their words: no macro names, no font changes, no quotes.
plain() {
  sed -E -e 's/^\.[A-Za-z]+ ?//' -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\\(dq//g' \
    -e 's/\\\(..//g' -e 's/"//g'
}
# Option names in text: --long, or -x standing alone; "left-to-right" holds none.
option_names() {
  grep -oP '(?<![\w-])(--[A-Za-z0-9][A-Za-z0-9-]*[A-Za-z0-9]|-[A-Za-z](?![\w-]))' | sort -u || true
}

[ -f "$page" ] || { echo "no page $page" >&2; exit 1; }
# Each term of the page (the line after .TP), with the section it stands in.
terms=$(awk '/^\.SH / { sub(/^\.SH +/, ""); gsub(/"/, ""); section = $0; next }
             after_tp { print section "\t" $0; after_tp = 0; next }
             /^\.TP/ { after_tp = 1 }' "$page")
sections=$(grep -E '^\.SH ' "$page" | sed -E 's/^\.SH +//; s/"//g')
term_options() { # [SECTION]: the options that are terms (of that section)
  awk -F '\t' -v want="${1-}" 'want == "" || $1 == want { print $2 }' <<<"$terms" | plain | option_names
}
defined=$(term_options)
[ -n "$defined" ] || { echo "$page: no option is a term of the page" >&2; exit 1; }

# The synopsis, one entry per line (entries are parted by .br).
synopsis=$(awk '/^\.SH / { inside = ($0 ~ /^\.SH +"?SYNOPSIS"?$/); next }
                inside && /^\.br/ { print "\t"; next }
                inside' "$page" | plain |
  awk '$0 == "\t" { print line; line = ""; next } { line = line " " $0 } END { print line }' |
  tr -s ' ' | sed -E 's/^ //; s/ $//; /^$/d')
[ -n "$synopsis" ] || { echo "$page: no synopsis" >&2; exit 1; }

# --- Every option of the program is a term of the page ----------------------------------------

for command in "${commands[@]}"; do
  for option in ${accepts[$command]}; do
    grep -qx -- "$option" <<<"$defined" || problem "'$command' takes $option, which is no term of the page"
  done
done

# --- Every option the page names is taken ---------------------------------------------------

while read -r option; do
  [ -n "$option" ] || continue
  grep -qx -- "$option" <<<"$all_options" ||
    problem "names $option, which $name takes nowhere (its --help does not list it)"
done < <(plain <"$page" | option_names)

# --- Each command's synopsis line ------------------------------------------------------------

# The commands an entry is for: the program's name, then verbs as the --help lists them,
# and alternatives to the last verb parted by "|" ("records list | export").
entry_commands() {
  local -a words
  read -r -a words <<<"$1"
  local command=$name parent="" i=1 n=${#words[@]}
  while [ "$i" -lt "$n" ] && [ -n "${accepts[$command ${words[i]}]+x}" ]; do
    parent=$command
    command="$command ${words[i]}"
    i=$((i + 1))
  done
  echo "$command"
  while [ -n "$parent" ] && [ $((i + 1)) -lt "$n" ] && [ "${words[i]}" = "|" ] &&
    [ -n "${accepts[$parent ${words[i + 1]}]+x}" ]; do
    echo "$parent ${words[i + 1]}"
    i=$((i + 2))
  done
}

declare -A shown # command -> the options its entries show, directly or through a section
while IFS= read -r entry; do
  [[ $entry == "$name"* ]] || { problem "a synopsis line that does not start with $name: $entry"; continue; }
  named=$(option_names <<<"$entry")
  groups=()
  while IFS= read -r section; do
    [ -n "$section" ] || continue
    if grep -qF -- "[ $section ]" <<<"$entry" || grep -qF -- "[$section]" <<<"$entry"; then
      groups+=("$section")
    fi
  done <<<"$sections"
  while IFS= read -r command; do
    for option in $named; do
      [[ ${accepts[$command]} == *" $option "* ]] ||
        problem "the synopsis line of '$command' names $option, which it refuses"
      shown[$command]+=" $option"
    done
    for section in "${groups[@]}"; do
      for option in $(term_options "$section"); do
        [[ ${accepts[$command]} == *" $option "* ]] ||
          problem "the synopsis line of '$command' names [$section], whose $option it refuses"
        shown[$command]+=" $option"
      done
    done
  done < <(entry_commands "$entry")
done <<<"$synopsis"

for command in "${commands[@]}"; do
  for option in ${accepts[$command]}; do
    # --help is the same everywhere; short options are other names of long ones.
    [[ $option == --* && $option != --help ]] || continue
    [[ "${shown[$command]-} " == *" $option "* ]] ||
      problem "'$command' takes $option, which its synopsis line does not show"
  done
done

if [ "$problems" -gt 0 ]; then
  echo "$page: $problems findings against ${program[*]}"
  exit 1
fi
echo "$page: every option of $name and its verbs (${#commands[@]} commands) documented, none refused"
