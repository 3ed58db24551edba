#!/usr/bin/env bash
# Runs the package's maintainer scripts with every command they call replaced by a stub that logs its call, and
# checks what each action does: removal stops and masks the listener service and keeps its user and state; only a
# purge removes them; an install or upgrade makes the user and never enables the service.
#   tests/packaging/MaintainerScripts.sh packaging/debian
set -euo pipefail
scripts=$(cd "$1" && pwd)
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
log=$stubs/calls.log
for command in deb-systemd-helper deb-systemd-invoke systemctl systemd-sysusers adduser deluser delgroup userdel \
               groupdel rm; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$command" "$log" >"$stubs/$command"
done
# The service's user and group exist.
printf '#!/bin/sh\necho "getent $*" >>"%s"\nexit 0\n' "$log" >"$stubs/getent"
chmod +x "$stubs"/*
fail() { echo "maintainer scripts: $*" >&2; echo "calls:" >&2; cat "$log" >&2; exit 1; }
run() {  # run SCRIPT ARGS...: the calls it made, one per line
  : >"$log"
  PATH="$stubs:/usr/bin:/bin" sh -e "$scripts/$1" "${@:2}" || fail "$1 $* failed"
}

run prerm remove
if [ -d /run/systemd/system ]; then
  grep -qx 'deb-systemd-invoke stop miravel-listen.service' "$log" || fail "prerm remove does not stop the service"
fi
run prerm upgrade 0.1.1
grep -q 'stop' "$log" && fail "prerm upgrade stops the service"

run postrm remove
grep -qx 'deb-systemd-helper mask miravel-listen.service' "$log" || fail "postrm remove does not disable the service"
grep -qE '^(rm|deluser|delgroup|userdel|groupdel) ' "$log" && fail "postrm remove deletes the state or the user"

run postrm purge
grep -qx 'deb-systemd-helper purge miravel-listen.service' "$log" || fail "postrm purge leaves the service's links"
grep -qx 'rm -rf /var/lib/miravel /var/lib/private/miravel' "$log" || fail "postrm purge keeps the state"
grep -q '^deluser --system --quiet miravel' "$log" || fail "postrm purge keeps the user"
grep -q '^delgroup --system --quiet miravel' "$log" || fail "postrm purge keeps the group"

for action in upgrade failed-upgrade abort-install disappear; do
  run postrm "$action" 0.1.0
  grep -qE '^(rm|deluser|delgroup) ' "$log" && fail "postrm $action deletes the state or the user"
done

run postinst configure
grep -qx 'systemd-sysusers miravel.conf' "$log" || fail "postinst does not make the service's user"
grep -qx 'deb-systemd-helper unmask miravel-listen.service' "$log" || fail "postinst leaves the removal's mask"
grep -qE 'enable' "$log" && fail "postinst enables the service"
echo "maintainer scripts: remove, purge, upgrade and configure do what they should"
