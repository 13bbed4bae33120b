# Sourced by the shell tests: each check is one test case of a JUnit report, which the summary of
# make test counts.
#   junit_check NAME COMMAND...   runs the command (its output goes to the log) and records it
#   junit_report FILE SUITE       writes the report; on a failure prints the log and returns 1
junit_names=()
junit_results=()
junit_log="$(mktemp)"

junit_check() {
  local name="$1"
  shift
  junit_names+=("$name")
  if "$@" >>"$junit_log" 2>&1; then
    junit_results+=(pass)
  else
    junit_results+=(fail)
    echo "FAILED: $name" >>"$junit_log"
  fi
}

junit_report() {
  local file="$1" suite="$2" failures=0 i
  for i in "${!junit_results[@]}"; do [ "${junit_results[$i]}" = pass ] || failures=$((failures + 1)); done
  mkdir -p "$(dirname "$file")"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuites><testsuite name=\"$suite\" tests=\"${#junit_names[@]}\" failures=\"$failures\">"
    for i in "${!junit_names[@]}"; do
      if [ "${junit_results[$i]}" = pass ]; then
        echo "<testcase name=\"${junit_names[$i]}\" classname=\"$suite\"/>"
      else
        echo "<testcase name=\"${junit_names[$i]}\" classname=\"$suite\"><failure message=\"failed\"/></testcase>"
      fi
    done
    echo '</testsuite></testsuites>'
  } >"$file"
  if [ "$failures" -ne 0 ]; then
    cat "$junit_log"
    echo "$suite: $failures of ${#junit_names[@]} checks failed"
  else
    echo "$suite: ${#junit_names[@]} checks passed"
  fi
  rm -f "$junit_log"
  [ "$failures" -eq 0 ]
}
