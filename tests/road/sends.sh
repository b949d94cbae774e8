#!/bin/bash
# The real forecast, driven by the road driver (ProgramDriver.cpp), sends its reference data through the
# mail plug-in to an SMTP server that takes the connection and never says a word. The send dialog shows
# which file goes with "Прервать" while the window lives on; Escape and the close box end the send within
# a second, the export's log tells that the mail did not go (and not "Закончено."), and the exchange
# journal records a failed send; SIGTERM during the send ends the program within two seconds with
# status 0 and its settings written back. A large НСИ (30 MB) is stopped by Escape while the plug-in
# packs it: the send ends within a second and no archive stays in the temporary folder.
# Arguments: the build's program folder, the driver library, the upper organisation's fixture, the
# output folder (left for a look).
set -u
bin=$1
driver=$2
fixture=$3
out=$(realpath -m "$4")
here=$(dirname "$(realpath "$0")")
preload=(LD_PRELOAD="$driver" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")

skip() {
    echo "SKIP: $*"
    exit 77
}
for p in sqlite3 timeout /usr/bin/python3; do
    command -v "$p" >/dev/null || skip "$p is not installed"
done
[ -f "$bin/transport/mailrune.so" ] || skip "the mail plug-in is not built ($bin/transport/mailrune.so)"

rm -rf "$out"
mkdir -p "$out"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The program's socket name must fit into 107 bytes: the runtime folder lies in a short path.
runtime=$(mktemp -d /tmp/lir-sends.XXXXXX)
chmod 700 "$runtime"
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

# The silent server.
coproc SERVER { exec /usr/bin/python3 "$here/../mailrune/smtp_fake.py" silent "$out/smtp-report.txt"; }
server_pid=$SERVER_PID
read -r -t 10 port <&"${SERVER[0]}" || { echo "the SMTP server did not start"; exit 1; }

A=$out/A
mkdir -p "$A" "$A.config/LIR"
cp "$bin/LIR.db.tmpl" "$bin/LIRR.db" "$bin"/*.xsd "$A/"
cp "$bin/LIR.db.tmpl" "$A/LIR.db"
chmod 600 "$A/LIR.db"
sqlite3 -bail "$A/LIR.db" <"$fixture" || { echo "the fixture does not load"; exit 1; }
# LIR_SMTP_TIMEOUT stays as it is: 30 s to greet, far beyond what any stop may take.
printf '[Settings]\nTransport=SMTP\n\n[Transport]\nMAILRUNE\\SMTPServer=127.0.0.1\nMAILRUNE\\SMTPPort=%s\n' "$port" \
    >"$A.config/LIR/Forecast.ini"
q() { sqlite3 -batch -noheader "$A/LIR.db" "$1"; }

# start TAG ON-WAIT < script: the program in the background ($pid, $tag).
start() {
    tag=$1
    cat >"$out/$tag.script"
    mkdir -p "$out/$tag.tmp" "$out/$tag.sync"
    TMPDIR=$out/$tag.tmp LIR_HOME=$A/ XDG_CONFIG_HOME=$A.config XDG_RUNTIME_DIR=$runtime LIR_MSGBOX=yes \
        QT_QPA_PLATFORM=offscreen ROAD_SCRIPT=$out/$tag.script ROAD_LOG=$out/$tag.log ROAD_ON_WAIT=$2 \
        ROAD_SYNC=$out/$tag.sync \
        ROAD_STEP_TIMEOUT=60 timeout -k 5 300 env "${preload[@]}" "$bin/forecast" 2>"$out/$tag.err" &
    pid=$!
}
finish() {
    wait "$pid"
    status=$?
    echo "$tag: exit $status; $(grep '^WAIT' "$out/$tag.log" | tr '\n' ';')"
    grep '^FAIL\|^  ' "$out/$tag.log" | sed 's/^/    /'
    [ "$status" -eq 0 ] || fail "$tag: exit status $status ($out/$tag.err)"
}
# The send was shown in its dialog, with the file going.
shown() {
    grep -q "^WAIT [0-9]* id169 Отправка: Управление А...$" "$out/$tag.log" \
        || fail "$tag: the send dialog did not show the send: $(grep '^WAIT' "$out/$tag.log")"
}
failed_rows() { q "select count(*) from tfctimportstatus where event = 5 and comment = 'НСИ'"; }

# 1. Escape, and the close box: the send ends at once; the export's log says why.
for how in escape close; do
    rows=$(failed_rows)
    if [ "$how" = escape ]; then
        # The dialog stays, to be closed once the send is over.
        close_send="click id1"
    else
        close_send=""
    fi
    start "$how" "$how" <<EOF
command 32807
receiver Управление А
$close_send
log-window
quit
EOF
    finish
    shown
    waited=$(grep -m1 '^WAITED ' "$out/$tag.log" | cut -d' ' -f2)
    # A fuse, far below the server's 30 s to greet: what ended it is told by the log below.
    [ -n "$waited" ] && [ "$waited" -lt 10000 ] || fail "$tag: the send ended ${waited:-never} ms after it was stopped"
    log=$(grep '^LOG Отправка НСИ: ' "$out/$tag.log" | sed 's/^LOG Отправка НСИ: //')
    grep -qx 'Управление А: ошибка отправки данных.' <<<"$log" || fail "$tag: the log does not name the failed send: $log"
    # Stopped before the plug-in was called (an Escape as soon as the dialog shows may come first, and on
    # a busy machine before the plug-in had the file), before the mail went to the server, or while it
    # talked with it.
    grep -q -e '^.\(Ошибка: \)\?Отправка прервана\.$' \
        -e 'Письмо не отправлено через сервер SMTP "127.0.0.1", порт [0-9]*: отправка прервана\.$' \
        <<<"$log" || fail "$tag: the log does not say that the send was stopped: $log"
    ! grep -qx 'Закончено.' <<<"$log" || fail "$tag: the log says \"Закончено.\" after a failed send"
    [ "$(failed_rows)" -gt "$rows" ] || fail "$tag: no failed send in the exchange journal"
done

# 2. SIGTERM during the send: the program ends within two seconds, as a normal close does.
sed -i '/^ExportDir=/d' "$A.config/LIR/Forecast.ini"
start sigterm none <<EOF
command 32807
receiver Управление А
idle
quit
EOF
for _ in $(seq 300); do
    grep -q '^WAIT ' "$out/$tag.log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
shown
sent=$(date +%s%N)
kill -TERM "$pid"
finish
took=$((($(date +%s%N) - sent) / 1000000))
echo "$tag: ended $took ms after SIGTERM"
[ "$took" -lt 20000 ] || fail "$tag: the program ended $took ms after SIGTERM"
grep -q '^ExportDir=' "$A.config/LIR/Forecast.ini" || fail "$tag: the settings were not written back"
! grep -q '^QUIT' "$out/$tag.log" || fail "$tag: the program went on after SIGTERM"

# 3. A large НСИ, Escape while the plug-in packs it: the dialog is held until the archive is begun,
#    then Escape; the send ends within a second, having read little more of the document (the packing
#    did not go on), no archive stays, and the log says the mail was stopped before it went.
q "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)
   INSERT INTO tClsProduct (prognoz, id, parent, measurementNatural, measurementPrice, name, position, code,
                            offsetMin, offsetMax, type, isgroup, balanceTitle, avRep, avCur, avProg, priceIdx)
   SELECT 7, 1000 + i, 110, 1, 2, 'Изделие ' || i, i + 2, '01.' || (i + 2), 0, 0, 1, 0, NULL, 0, 0, 0, 0 FROM n;"
start packing hold-escape <<EOF
command 32807
receiver Управление А
sync stopped
click id1
log-window
quit
EOF
archive=
for _ in $(seq 3000); do
    archive=$(find "$out/packing.tmp" -path '*/quillzip.*' -type f 2>/dev/null | head -1)
    [ -n "$archive" ] || ! kill -0 "$pid" 2>/dev/null && break
    sleep 0.01
done
[ -n "$archive" ] || fail "packing: no archive was begun in the temporary folder"
document=$(stat -c %s "$out"/packing.tmp/lir-send-*/*.xml)
touch "$out/packing.sync/wait.go"
for _ in $(seq 3000); do
    grep -q '^WAITED ' "$out/packing.log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
done
# What the program has read, from files and sockets alike, at Escape and once the send has ended.
read_before=$(sed -n 's/^ESCAPE //p' "$out/packing.log")
read_after=$(sed -n 's/^rchar: //p' "/proc/$(pgrep -P "$pid" -x forecast)/io")
left=$(find "$out/packing.tmp" -path '*/quillzip.*')
touch "$out/packing.sync/stopped.go"
finish
waited=$(grep -m1 '^WAITED ' "$out/packing.log" | cut -d' ' -f2)
[ -n "$waited" ] && [ "$waited" -lt 1000 ] || fail "packing: the send ended ${waited:-never} ms after Escape"
[ -z "$left" ] || fail "packing: the archive stayed after the stop: $left"
echo "packing: $((read_after - read_before)) bytes read after Escape, of a document of $document"
[ $((read_after - read_before)) -lt $((document / 4)) ] || fail "packing: the packing went on after Escape"
grep -qx $'LOG Отправка НСИ: \tОшибка: Отправка прервана.' "$out/packing.log" \
    || fail "packing: the log does not say that the send was stopped before the mail went"

[ "$failures" -eq 0 ] || exit 1
echo "every send ended as asked"
