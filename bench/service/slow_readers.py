#!/usr/bin/env python3
"""1,000 concurrent slow readers of streams, and one 1 GiB stream, on loopback.

One zunvo-service (SQLite) behind nginx, library files sent by nginx through
X-Accel-Redirect. Measures:
  - first-byte time of a new viewer (address request + first stream bytes)
    while 1,000 readers hold streams open and read 16 KiB a second each:
    p50/p99 over 100 new viewers; memory (VmRSS) and threads of the service,
    memory of nginx;
  - a whole 1 GiB stream through the service's address beside the same file
    from nginx alone (a plain static location), MiB/s and the ratio (the
    median of eleven each: a transfer takes a fraction of a second, and now
    and then one runs half again as fast as the rest).
With "swarm" as the third argument the film is a torrent the service does
not hold, fetched from a loopback seeder sending 4 MiB a second, so it is
still downloading throughout: every reader asks for a bounded range of it,
as the client does, and nginx sends each range from the cache once its
pieces are in. Only the first part is measured then.
Usage: slow_readers.py BUILD_DIR [READERS] [swarm]
"""
import asyncio, json, os, re, shutil, signal, socket, subprocess, sys, tempfile, time, urllib.parse

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
readers = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
swarm = len(sys.argv) > 3 and sys.argv[3] == "swarm"
seeder_bin = os.path.join(build, "benchbin", "bench_service_swarm_seeder")
# What a reader of the swarm film asks for: the client's second range, from
# the head of the film; readers of the library film ask for all of it.
reader_headers = ["Range: bytes=0-786431"] if swarm else []
service_bin = os.path.join(build, "bin", "zunvo-service")
nginx_bin = shutil.which("nginx") or "/usr/sbin/nginx"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def proc_status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def tcp_memory():
    """Pages the kernel holds in TCP buffers, all sockets of the machine."""
    with open("/proc/net/sockstat") as f:
        for line in f:
            if line.startswith("TCP:"):
                fields = line.split()
                return int(fields[fields.index("mem") + 1])
    return 0


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


async def http(port, target, headers=(), read_body=True):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    extra = "".join(h + "\r\n" for h in headers)
    writer.write(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n{extra}\r\n".encode())
    await writer.drain()
    if not read_body:
        return reader, writer
    data = await reader.read()
    writer.close()
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split()[1]), body


async def stream_address(port8080, torrent_hash):
    status, body = await http(port8080, f"/zazaderazud/zazaderazudServer?hash={torrent_hash}&index=0")
    entry = json.loads(body)["data"][0]
    target = urllib.parse.urlsplit(entry["url"])
    return target.path + "?" + target.query, "Cookie: " + entry["cookie"]


async def slow_reader(port, target, cookie, stop):
    try:
        reader, writer = await http(port, target, [cookie] + reader_headers, read_body=False)
        head = await reader.readuntil(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 206" if swarm else b"HTTP/1.1 200"):
            return False
        first = await reader.read(1)
        if not first:
            return False
        while not stop.is_set():
            chunk = await reader.read(16384)
            if not chunk:
                break
            await asyncio.sleep(1)
        writer.close()
        return True
    except OSError:
        return False


async def new_viewer(port, port8080, torrent_hash):
    begin = time.monotonic()
    target, cookie = await stream_address(port8080, torrent_hash)
    reader, writer = await http(port, target, [cookie, "Range: bytes=0-65535"], read_body=False)
    first = await reader.read(1)
    elapsed = time.monotonic() - begin
    writer.close()
    return elapsed if first else None


async def load(port, port8080, torrent_hash, service_pid, nginx_pid):
    stop = asyncio.Event()
    addresses = [await stream_address(port8080, torrent_hash) for _ in range(20)]
    tasks = []
    for i in range(readers):
        target, cookie = addresses[i % len(addresses)]
        tasks.append(asyncio.create_task(slow_reader(port, target, cookie, stop)))
        if i % 100 == 99:
            await asyncio.sleep(0.2)
    await asyncio.sleep(3)
    times = []
    for _ in range(100):
        t = await new_viewer(port, port8080, torrent_hash)
        if t is not None:
            times.append(t * 1000)
    tcp_pages = tcp_memory()
    status = proc_status(service_pid)
    nginx_rss = sum(int(proc_status(p)["VmRSS"].split()[0]) for p in [nginx_pid] + children(nginx_pid))
    held = sum(1 for t in tasks if not t.done())
    stop.set()
    results = await asyncio.gather(*tasks)
    times.sort()
    pct = lambda p: times[min(len(times) - 1, int(p * len(times)))] if times else float("nan")
    print(f"slow readers: {readers} started, {held} holding, {results.count(False)} failed")
    print(f"new viewer first byte: p50 {pct(0.5):.1f} ms, p99 {pct(0.99):.1f} ms over {len(times)} viewers")
    print(f"service: VmRSS {status['VmRSS']}, threads {status['Threads']}; nginx: {nginx_rss} kB in all")
    limits = open("/proc/sys/net/ipv4/tcp_mem").read().split()
    print(f"kernel TCP buffers while they hold: {tcp_pages * 4 // 1024} MiB "
          f"(pressure from {int(limits[1]) * 4 // 1024} MiB, limit {int(limits[2]) * 4 // 1024} MiB)")
    return pct(0.99)


def curl_rate(url, headers=()):
    args = ["curl", "-s", "-o", "/dev/null",
            "-w", "%{http_code} %{size_download} %{time_total}", url]
    for h in headers:
        args += ["-H", h]
    code, size, total = subprocess.run(args, capture_output=True, text=True).stdout.split()
    return int(code), int(size), float(total)


def main():
    root = tempfile.mkdtemp(prefix="zunvo-bench-readers-")
    procs = []
    try:
        library = os.path.join(root, "library")
        data = os.path.join(root, "data")
        os.makedirs(library)
        with open(os.path.join(library, "film.mp4"), "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(0 if swarm else 1024):
                f.write(block)
        os.chmod(root, 0o755)
        port, port8080 = free_port(), free_port()
        conf = os.path.join(root, "nginx.conf")
        sport, sport8080 = free_port(), free_port()
        # sndbuf caps what the kernel keeps queued for each viewer (twice the
        # value): a thousand viewers reading slowly would otherwise hold 4 MiB
        # each and push the machine's TCP memory to its limit, where the
        # kernel drops packets of every connection, a new viewer's included.
        server = lambda p, up: f"""
  server {{
    listen 127.0.0.1:{p} backlog=4096 sndbuf=256k;
    location /_library/ {{ internal; alias {library}/; }}
    location /_swarm/ {{ internal; alias {data}/swarm/cache/; }}
    location /plain/ {{ alias {library}/; }}
    location / {{ proxy_pass http://{up}; proxy_http_version 1.1; proxy_set_header Connection "";
                 proxy_buffering off; }}
  }}"""
        with open(conf, "w") as f:
            if os.geteuid() == 0:
                f.write("user root;\n")
            f.write(f"""worker_processes 1;
worker_rlimit_nofile 20000;
error_log {root}/error.log warn;
pid {root}/nginx.pid;
events {{ worker_connections 8192; }}
http {{
  access_log off; sendfile on; default_type application/octet-stream;
  client_body_temp_path {root}/b; proxy_temp_path {root}/p; fastcgi_temp_path {root}/f;
  uwsgi_temp_path {root}/u; scgi_temp_path {root}/s;
  upstream zunvo {{ server 127.0.0.1:{sport}; keepalive 32; keepalive_timeout 1s; }}
  upstream zunvo8080 {{ server 127.0.0.1:{sport8080}; keepalive 32; keepalive_timeout 1s; }}
  {server(port, "zunvo")}
  {server(port8080, "zunvo8080")}
}}
""")
        arguments = [service_bin, "--data", data, "--library", library, "--port", str(sport),
                     "--port-8080", str(sport8080), "--public-base", f"http://127.0.0.1:{port}",
                     "--accel-redirect", "/_library/", "--parent-watch"]
        if swarm:
            seeder = subprocess.Popen([seeder_bin, "1024", str(4 << 20)], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True)
            procs.append(seeder)
            torrent_hash, peer = seeder.stdout.readline().split()
            arguments += ["--no-dht", "--swarm-port", "0", "--swarm-peer", peer, "--accel-swarm", "/_swarm/"]
        else:
            arguments.append("--no-swarm")
        service = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        procs.append(service)
        while "ready" not in service.stdout.readline():
            pass
        nginx = subprocess.Popen([nginx_bin, "-p", root + "/", "-c", conf, "-g", "daemon off;"],
                                 stderr=subprocess.DEVNULL)
        procs.append(nginx)
        time.sleep(1)
        if swarm:
            status, body = asyncio.run(http(sport, f"/jx.php?hash={torrent_hash}"))
            assert json.loads(body)["record_num"] == 1, body
        else:
            status, body = asyncio.run(http(port8080, "/zazaderazud/zazaderazudSeach?name=film&page=1"))
            torrent_hash = json.loads(body)["data"][0]["torrent_hash"]

        import resource
        resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
        p99 = asyncio.run(load(port, port8080, torrent_hash, service.pid, nginx.pid))
        if swarm:
            # Blocks written, not the length: the file is sparse until whole.
            cached = sum(os.stat(os.path.join(d, f)).st_blocks * 512 for d, _, files in
                         os.walk(os.path.join(data, "swarm", "cache")) for f in files)
            ok = p99 < 50 and cached < 1 << 30
            print(f"the film in the service's cache: {cached >> 20} MiB of 1024 downloaded")
            print("PASS" if ok else "FAIL", "(goals: first byte p99 under 50 ms, the film still downloading)")
            return 0 if ok else 1

        # Eleven each, taken in turn and each round in the other order, so
        # neither a busy moment of the machine nor going first or second
        # decides the ratio; the median of each side, as one transfer in ten
        # or so runs half again as fast as the others, on either side.
        target, cookie = asyncio.run(stream_address(port8080, torrent_hash))
        through_runs, plain_runs = [], []
        for i in range(11):
            for which in ((0, 1) if i % 2 == 0 else (1, 0)):
                if which == 0:
                    through_runs.append(curl_rate(f"http://127.0.0.1:{port}{target}", [cookie]))
                else:
                    plain_runs.append(curl_rate(f"http://127.0.0.1:{port}/plain/film.mp4"))
        median = lambda runs: sorted(runs, key=lambda r: r[2])[len(runs) // 2]
        code, size, through = median(through_runs)
        code2, size2, plain = median(plain_runs)
        mib = size / (1 << 20)
        ratio = plain / through if through else 0
        print(f"1 GiB stream: through the service {mib / through:.0f} MiB/s ({code}), "
              f"nginx alone {size2 / (1 << 20) / plain:.0f} MiB/s ({code2}), ratio {ratio:.2f}")
        ok = p99 < 50 and ratio >= 0.9 and size == size2 == 1 << 30
        print("PASS" if ok else "FAIL", "(goals: first byte p99 under 50 ms, ratio 0.9 or more)")
        return 0 if ok else 1
    finally:
        for p in reversed(procs):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
