# Fetches one file from an FTP server the way a standard client does, or probes its replies.
# usage: ftp_fetch.py HOST PORT fetch active|passive /DIR/FILE DEST
#        ftp_fetch.py HOST PORT probe
import ftplib
import sys

host, port, what = sys.argv[1], int(sys.argv[2]), sys.argv[3]
ftp = ftplib.FTP()
ftp.connect(host, port, timeout=30)

def code(command):
    try:
        return ftp.sendcmd(command)[:3]
    except ftplib.all_errors as e:
        return str(e)[:3]

if what == "probe":
    print("before-login", code("PWD"))
    ftp.login()
    print("syst", code("SYST"))
    print("noop", code("NOOP"))
    print("unknown", code("XYZZY"))
    print("stor", code("DELE x"))
    print("cwd-missing", code("CWD /no/such/dir"))
    print("cwd-empty", code("CWD"))
    print("size-missing", code("SIZE /face/none.jpg"))
    print("port-elsewhere", code("PORT 10,1,2,3,4,5"))
    print("type-bad", code("TYPE E"))
    print("feat", ftp.sendcmd("FEAT").splitlines()[-1])
    ftp.set_pasv(True)
    try:
        ftp.retrbinary("RETR /face/none.jpg", lambda b: None)
        print("retr-missing", "226")
    except ftplib.error_perm as e:
        print("retr-missing", str(e)[:3])
    print("names", ",".join(sorted(ftp.nlst("/"))))
    ftp.quit()
else:
    mode, path, dest = sys.argv[4], sys.argv[5], sys.argv[6]
    ftp.login()
    ftp.set_pasv(mode == "passive")
    directory, name = path.rsplit("/", 1)
    if ftp.pwd() != directory:
        ftp.cwd(directory)
    print("pwd", ftp.pwd())
    with open(dest, "wb") as out:
        ftp.retrbinary("RETR " + name, out.write)
    ftp.voidcmd("TYPE I")
    print("size", ftp.size(name))
    ftp.quit()
