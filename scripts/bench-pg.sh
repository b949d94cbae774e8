# Sourced by the benchmark scripts, from the project folder: when no PostgreSQL cluster is named
# (PGHOST), a throwaway test cluster is started for the benchmark's PostgreSQL runs and stopped when
# the script ends. Without the server those runs are skipped with their reason. Its buffer pool holds
# the benchmark's databases (a quarter of the memory, at most 1 GB), as a server's for a database of
# that size would: with PostgreSQL's 128 MB default every edit read its rows from the system's cache.
# Run as root, the script also reserves huge pages for that pool while the cluster runs, as such a
# server's administrator would: on 4 kB pages every buffer the server touches costs a page-table walk,
# which on a virtual machine is a slow one. Those another running server holds or has reserved are
# left to it; the script adds what is missing and gives back what it added when it ends. It says so
# when the server's pool is on ordinary pages all the same.
if [ -z "${PGHOST:-}" ] && [ -x "${PG_BIN:-/usr/lib/postgresql/15/bin}/initdb" ]; then
  bench_pg=$(mktemp -d /tmp/lir-bench-pg.XXXXXX)
  chmod 755 "$bench_pg"
  bench_huge_added=0
  bench_pg_end() {
    bash scripts/pg-test-cluster.sh stop "$bench_pg" >/dev/null 2>&1 || true
    rm -rf "$bench_pg"
    # Only what this script added goes back: another script's server may have raised the pool since.
    if [ "$bench_huge_added" -gt 0 ]; then
      local now
      now=$(cat /proc/sys/vm/nr_hugepages)
      echo $((now > bench_huge_added ? now - bench_huge_added : 0)) >/proc/sys/vm/nr_hugepages 2>/dev/null || true
    fi
  }
  trap bench_pg_end EXIT
  bench_meminfo() { awk -v k="$1:" '$1 == k { print $2 }' /proc/meminfo; }
  bench_mem_mb=$(($(bench_meminfo MemTotal) / 1024 / 4))
  bench_buffers_mb=$((bench_mem_mb < 1024 ? bench_mem_mb : 1024))
  bench_huge_kb=$(bench_meminfo Hugepagesize)
  if [ "$(id -u)" -eq 0 ] && [ -n "$bench_huge_kb" ] && [ -w /proc/sys/vm/nr_hugepages ]; then
    # The pool and the server's other shared memory (its lock and connection tables), with room.
    bench_huge_need=$(((bench_buffers_mb + 128) * 1024 / bench_huge_kb))
    # Free pages that another running server has reserved are not to be had: it faults them in as it
    # touches its buffers.
    bench_huge_free=$(($(bench_meminfo HugePages_Free) - $(bench_meminfo HugePages_Rsvd)))
    if [ "$bench_huge_free" -lt "$bench_huge_need" ]; then
      bench_huge_before=$(cat /proc/sys/vm/nr_hugepages)
      echo $((bench_huge_before + bench_huge_need - bench_huge_free)) >/proc/sys/vm/nr_hugepages 2>/dev/null || true
      # The kernel may find fewer pages than asked for; those it found are ours to give back.
      bench_huge_added=$(($(cat /proc/sys/vm/nr_hugepages) - bench_huge_before))
    fi
  fi
  # The server takes huge pages where they are (its default), else ordinary ones.
  if PG_TEST_SHARED_BUFFERS="${bench_buffers_mb}MB" bash scripts/pg-test-cluster.sh start "$bench_pg" >/dev/null; then
    set -a
    # shellcheck disable=SC1091
    . "$bench_pg/env"
    set +a
    # Its shared memory is one mapping, of huge pages when the server got them.
    if ! grep -q anon_hugepage "/proc/$(head -n 1 "$bench_pg/data/postmaster.pid")/maps" 2>/dev/null; then
      echo "bench: the PostgreSQL test cluster's buffer pool is on ordinary pages, not huge pages" \
        "($([ "$(id -u)" -eq 0 ] || echo "reserving them needs root; ")HugePages_Total" \
        "$(bench_meminfo HugePages_Total), HugePages_Free $(bench_meminfo HugePages_Free)," \
        "HugePages_Rsvd $(bench_meminfo HugePages_Rsvd))" >&2
    fi
  else
    echo "bench: the PostgreSQL test cluster did not start; its runs are skipped" >&2
  fi
fi
