# Sourced by the benchmark scripts, from the project folder: when no PostgreSQL cluster is named
# (PGHOST), a throwaway test cluster is started for the benchmark's PostgreSQL runs and stopped when
# the script ends. Without the server those runs are skipped with their reason. Its buffer pool holds
# the benchmark's databases (a quarter of the memory, at most 1 GB), as a server's for a database of
# that size would: with PostgreSQL's 128 MB default every edit read its rows from the system's cache.
# Run as root, the script also reserves huge pages for that pool while the cluster runs, as such a
# server's administrator would: on 4 kB pages every buffer the server touches costs a page-table walk,
# which on a virtual machine is a slow one. They are given back when the script ends.
if [ -z "${PGHOST:-}" ] && [ -x "${PG_BIN:-/usr/lib/postgresql/15/bin}/initdb" ]; then
  bench_pg=$(mktemp -d /tmp/lir-bench-pg.XXXXXX)
  chmod 755 "$bench_pg"
  bench_huge_before=
  bench_pg_end() {
    bash scripts/pg-test-cluster.sh stop "$bench_pg" >/dev/null 2>&1 || true
    rm -rf "$bench_pg"
    if [ -n "$bench_huge_before" ]; then
      echo "$bench_huge_before" >/proc/sys/vm/nr_hugepages 2>/dev/null || true
    fi
  }
  trap bench_pg_end EXIT
  bench_mem_mb=$(awk '/^MemTotal:/ { print int($2 / 1024 / 4) }' /proc/meminfo)
  bench_buffers_mb=$((bench_mem_mb < 1024 ? bench_mem_mb : 1024))
  bench_huge_kb=$(awk '/^Hugepagesize:/ { print $2 }' /proc/meminfo)
  if [ "$(id -u)" -eq 0 ] && [ -n "$bench_huge_kb" ] && [ -w /proc/sys/vm/nr_hugepages ]; then
    # The pool and the server's other shared memory (its lock and connection tables), with room.
    bench_huge_need=$(((bench_buffers_mb + 128) * 1024 / bench_huge_kb))
    bench_huge_free=$(awk '/^HugePages_Free:/ { print $2 }' /proc/meminfo)
    if [ "${bench_huge_free:-0}" -lt "$bench_huge_need" ]; then
      bench_huge_before=$(cat /proc/sys/vm/nr_hugepages)
      echo $((bench_huge_before + bench_huge_need - ${bench_huge_free:-0})) >/proc/sys/vm/nr_hugepages 2>/dev/null ||
        bench_huge_before=
    fi
  fi
  # The server takes huge pages where they are (its default), else ordinary ones.
  if PG_TEST_SHARED_BUFFERS="${bench_buffers_mb}MB" bash scripts/pg-test-cluster.sh start "$bench_pg" >/dev/null; then
    set -a
    # shellcheck disable=SC1091
    . "$bench_pg/env"
    set +a
  else
    echo "bench: the PostgreSQL test cluster did not start; its runs are skipped" >&2
  fi
fi
