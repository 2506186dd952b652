#!/usr/bin/env bash
# A private PostgreSQL cluster for tests and benchmarks: made with initdb in a new temporary
# folder and listening only on a unix socket inside it, so nothing outside the folder's owner
# (and root) can reach it. PostgreSQL refuses to run as root, so under root the cluster runs
# as the unprivileged user `nobody`.
#
#   scripts/pg_cluster.sh start [--durable]  makes and starts a cluster; prints its folder
#   scripts/pg_cluster.sh conninfo DIR   prints the libpq connection string of the cluster
#   scripts/pg_cluster.sh stop DIR   stops the cluster and removes its folder
#
# The cluster trusts connections on its socket (the folder is 0700) and, unless --durable is
# given (for benchmarks beside SQLite's flushed commits), does not flush to the disk: it holds
# test data only.
set -euo pipefail

pg_bin() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$dir" ] || [ ! -x "$dir/initdb" ]; then
    echo "pg_cluster: no PostgreSQL server found (scripts/setup.sh installs it)" >&2
    exit 1
  fi
  echo "$dir"
}

as_owner() {  # runs a command as the cluster's owner
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- "$@"
  else
    "$@"
  fi
}

readonly kRole=qeltest
readonly kPort=5432

case "${1:-}" in
  start)
    fsync=off
    [ "${2:-}" != "--durable" ] || fsync=on
    bin=$(pg_bin)
    dir=$(mktemp -d /tmp/qel-pg-XXXXXX)
    chmod 0700 "$dir"
    [ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$dir"
    if ! as_owner "$bin/initdb" -D "$dir/data" -U "$kRole" --auth=trust -E UTF8 --locale=C.UTF-8 \
        >"$dir/initdb.log" 2>&1; then
      cat "$dir/initdb.log" >&2
      rm -rf "$dir"
      exit 1
    fi
    if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -k $dir -p $kPort -c fsync=$fsync -c max_connections=200" \
        start >/dev/null; then
      cat "$dir/server.log" >&2
      rm -rf "$dir"
      exit 1
    fi
    echo "$dir"
    ;;
  conninfo)
    echo "host=${2:?folder} port=$kPort user=$kRole dbname=postgres"
    ;;
  stop)
    dir=${2:?folder}
    if [ -d "$dir/data" ]; then
      as_owner "$(pg_bin)/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null 2>&1 ||
        as_owner "$(pg_bin)/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    case "$dir" in /tmp/qel-pg-*) rm -rf "$dir" ;; esac
    ;;
  *)
    echo "usage: $0 start | conninfo DIR | stop DIR" >&2
    exit 2
    ;;
esac
