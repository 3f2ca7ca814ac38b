#!/usr/bin/env bash
# Unpacks the Debian 12 packages of rsyslog and its RELP module into a folder of the build, for
# the relay's tests and benchmarks, which run that collector privately (own configuration, pid
# file, work folder and ports). Nothing is installed and no service is started. The libraries
# the collector needs are installed by scripts/install-deps.sh.
# Usage: fetch-collector.sh <folder>; the collector is then <folder>/root/usr/sbin/rsyslogd.
set -euo pipefail
dest=$1
mkdir -p "$dest"
work=$(mktemp -d "$dest/download.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get download rsyslog rsyslog-relp >/dev/null 2>"$work/apt.log"); then
    echo "warning: cannot download the test collector (rsyslog):" >&2
    cat "$work/apt.log" >&2
    echo "the relay's tests against a real collector will fail" >&2
    exit 0
fi
rm -rf "$dest/root"
for deb in "$work"/*.deb; do
    dpkg-deb -x "$deb" "$dest/root"
done
touch "$dest/unpacked.stamp"
