#!/usr/bin/env python3
"""host-file.py - writes HostFile.inc: the length and CRC-32 of the DPMI host file handed out beside the DOS program.

Usage: host-file.py HOST.EXE HostFile.inc

The program starts a file of the host's name only when its length and its
CRC-32 (the one of zip and PNG: reflected polynomial EDB88320h, start and
final XOR FFFFFFFFh) are these. When HOST.EXE is not there, the length is
0: the program then accepts no file and starts no host, as when none lies
beside it.
"""
import os
import sys
import zlib


def main():
    host, out = sys.argv[1], sys.argv[2]
    if os.path.isfile(host):
        data = open(host, 'rb').read()
        length, crc = len(data), zlib.crc32(data) & 0xFFFFFFFF
    else:
        print('host-file.py: %s not found: the program will start no DPMI host' % host, file=sys.stderr)
        length, crc = 0, 0
    text = ('; The DPMI host file the program starts: its length and CRC-32 (%s).\n'
            '%%define HOST_FILE_BYTES %d\n%%define HOST_FILE_CRC 0%08Xh\n' % (os.path.basename(host), length, crc))
    if not os.path.exists(out) or open(out).read() != text:
        with open(out, 'w') as f:
            f.write(text)


if __name__ == '__main__':
    main()
