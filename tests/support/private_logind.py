#!/usr/bin/env python3
"""A private bus with a mock login manager, for one test process.

Usage: private_logind.py CALL_LOG DAEMON_LOG
Prints "ADDRESS=<bus address>" once the manager answers there, then runs
until its standard input closes (the test ended, however it ended) and takes
the bus and the manager down with it.
"""
import os
import subprocess
import sys

import dbusmock


def main():
    call_log, daemon_log = sys.argv[1], sys.argv[2]
    with open(daemon_log, 'ab') as errors:
        bus = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors)
        mock = None
        try:
            address = bus.stdout.readline().decode().strip()
            if not address:
                sys.exit('dbus-daemon gave no address')
            os.environ['DBUS_SYSTEM_BUS_ADDRESS'] = address
            mock = subprocess.Popen([sys.executable, '-m', 'dbusmock', '--template', 'logind', '-l', call_log],
                                    stdin=subprocess.DEVNULL, stdout=errors, stderr=errors)
            dbusmock.DBusTestCase.wait_for_bus_object('org.freedesktop.login1', '/org/freedesktop/login1',
                                                      system_bus=True, timeout=300)
            print('ADDRESS=' + address, flush=True)
            sys.stdin.read()
        finally:
            for process in (mock, bus):
                if process:
                    process.terminate()
                    process.wait()


if __name__ == '__main__':
    main()
