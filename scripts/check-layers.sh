#!/usr/bin/env bash
# Lists every include from one folder of terminal/ into another and fails on one against the
# layers. Bottom first: service < common < {demands deals participants chat broker} < main <
# startup. A folder includes only folders below it; feature folders do not include each other.
# terminal/main.cpp, the program's entry, may include anything.
set -euo pipefail
top="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$top"

rank() {
  case "$1" in
    service) echo 0 ;;
    common) echo 1 ;;
    demands | deals | participants | chat | broker) echo 2 ;;
    main) echo 3 ;;
    startup) echo 4 ;;
    *) echo -1 ;;
  esac
}

bad=0
count=0
while IFS= read -r hit; do
  file="${hit%%:*}"
  rest="${hit#*:}"
  line="${rest%%:*}"
  text="${rest#*:}"
  from="${file#terminal/}"
  from="${from%%/*}"
  to="${text#*\"terminal/}"
  to="${to%%/*}"
  [ "$from" = "$to" ] && continue
  count=$((count + 1))
  rf="$(rank "$from")"
  rt="$(rank "$to")"
  verdict=ok
  if [ "$rf" -lt 0 ] || [ "$rt" -lt 0 ]; then
    verdict="AGAINST THE LAYERS (folder not in the layer list)"
  elif [ "$rt" -gt "$rf" ]; then
    verdict="AGAINST THE LAYERS (points upwards)"
  elif [ "$rt" -eq 2 ] && [ "$rf" -eq 2 ]; then
    verdict="AGAINST THE LAYERS (between two feature folders)"
  fi
  printf '%-4s %s:%s -> %s\n' "$([ "$verdict" = ok ] && echo ok || echo BAD)" "$file" "$line" "$to"
  if [ "$verdict" != ok ]; then
    echo "     $verdict: ${text#"${text%%[![:space:]]*}"}"
    bad=$((bad + 1))
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"terminal/' terminal/*/ --include='*.h' --include='*.cpp' \
  | sed 's@^terminal//*@terminal/@' | sort)

echo "$count includes between the terminal's folders, $bad against the layers"
[ "$bad" -eq 0 ]
