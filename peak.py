import subprocess, sys
p = subprocess.Popen([sys.argv[1], "--init-method", "GET", "--init-url", "http://127.0.0.1:18767/", "--", "cat"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
print([l for l in open("/proc/%d/status" % p.pid).read().splitlines() if l.startswith(("VmPeak", "VmSize"))])
p.stdin.write(b'{"id":1,"method":"tools/call"}\n'); p.stdin.flush(); p.stdout.readline()
print([l for l in open("/proc/%d/status" % p.pid).read().splitlines() if l.startswith(("VmPeak", "VmSize"))])
p.stdin.close(); p.wait()
