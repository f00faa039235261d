"""A first start as a new user makes it: tools/first-start.sh writes the default store into a
fresh user folder, then the server starts from a foreign working folder, as
tools/run-server.sh does. Neither that start nor a later one shows a box, logs a warning or
writes anywhere but the user folder; the store stays as it was written."""
import os
import re
import subprocess

from conftest import BINARY, Server, free_display
from test_optional_libraries import control

SOURCE = os.environ.get("TX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WARNING = re.compile(r"fail|error|warn|could not|performance", re.IGNORECASE)


def tree(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, dirs, files in os.walk(folder) for name in dirs + files)


def test_first_and_later_starts_are_quiet_and_stay_in_the_user_folder(tmp_path):
    home, work, temp = tmp_path / "home", tmp_path / "work", tmp_path / "tmp"
    for folder in (home, work, temp):
        folder.mkdir()
    user = home / ".tessellan"
    env = {name: value for name, value in os.environ.items()
           if not name.startswith("TESSELLAN_")}
    env.update(HOME=str(home), TMPDIR=str(temp))
    subprocess.run(["bash", os.path.join(SOURCE, "tools", "first-start.sh")], env=env,
                   cwd=work, check=True)
    store = (user / "qlmcfg.ini").read_text()
    assert oct(user.stat().st_mode & 0o777) == "0o700"
    assert oct((user / "qlmcfg.ini").stat().st_mode & 0o777) == "0o600"

    for start in ("first", "second"):
        srv = Server(str(user), free_display(), write_store=False)
        srv.env = env
        srv.process = subprocess.Popen([BINARY, f":{srv.display}"], cwd=work, env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            srv.wait_for_port()
            done = subprocess.run(["xdpyinfo"], env=srv.client_env(), capture_output=True,
                                  timeout=30)
            assert done.returncode == 0, done.stderr
            # The start-up check of the drawing settings runs in the first dispatch turn,
            # which the client's round trips have passed.
            assert control(srv, "boxes") == [], start
        finally:
            srv.process.terminate()
            output, _ = srv.process.communicate(timeout=20)
        output = output.decode(errors="replace")
        assert srv.process.returncode == 0, output
        assert "MessageBox" not in output, (start, output)
        warnings = [line for line in srv.log().splitlines() if WARNING.search(line)]
        assert warnings == [], (start, srv.log())
        assert tree(home) == [".tessellan", ".tessellan/logfile.txt", ".tessellan/qlmcfg.ini"]
        assert tree(work) == [] and tree(temp) == [], start
        assert (user / "qlmcfg.ini").read_text() == store, start

    # The installer's step again finds the store and keeps it.
    subprocess.run(["bash", os.path.join(SOURCE, "tools", "first-start.sh")], env=env,
                   check=True)
    assert (user / "qlmcfg.ini").read_text() == store
