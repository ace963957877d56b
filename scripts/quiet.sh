# Sourced by the scripts. quiet COMMAND...: runs the command with its output held back, and shows
# that output (stdout and stderr) when the command fails, so that a failing step explains itself.
quiet() {
  local output status=0
  output="$("$@" 2>&1)" || status=$?
  [ "$status" -eq 0 ] || printf '%s\n' "$output" >&2
  return "$status"
}
