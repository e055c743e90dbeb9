#!/usr/bin/env python3
"""Writes the seed corpora under corpus/<target>/: small inputs in each
target's own layout, the 68000 code assembled with the m68k binutils."""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, 'corpus')


def put(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, 'seed-' + name), 'wb') as f:
        f.write(bytes(data))


def be16(v): return struct.pack('>H', v & 0xFFFF)
def be32(v): return struct.pack('>I', v & 0xFFFFFFFF)
def le16(v): return struct.pack('<H', v & 0xFFFF)


def assemble(source, cpu='68000'):
    with tempfile.TemporaryDirectory() as t:
        s, o, b = (os.path.join(t, n) for n in ('a.s', 'a.o', 'a.bin'))
        with open(s, 'w') as f:
            f.write(source)
        subprocess.run(['m68k-linux-gnu-as', '-m' + cpu, '--register-prefix-optional', '-o', o, s], check=True)
        subprocess.run(['m68k-linux-gnu-objcopy', '-O', 'binary', o, b], check=True)
        return open(b, 'rb').read()


# ROM and cartridge ---------------------------------------------------------
def rom_header(version, base, reset_pc):
    return be16(0x602E) + be16(version) + be32(reset_pc) + be32(base)


def roms():
    loop = rom_header(0x0104, 0xFC0000, 0xFC0030).ljust(0x30, b'\0') + assemble(
        'lea $8000,a7\nmove.b #1,$FF8001\nloop: moveq #1,d0\nbra.s loop\n')
    put('rom', 'tos104', b'\x02' + loop)
    put('rom', 'tos206', b'\x04' + rom_header(0x0206, 0xE00000, 0xE00030).ljust(0x30, b'\0') + b'\x60\xfe')
    put('rom', 'short', b'\x00' + loop)
    put('rom', 'no-header', b'\x02' + b'\x4e\x71' * 16)
    emutos = os.path.join(HERE, '..', '..', '..', 'shared', 'roms', 'etos256us.img')
    if os.path.exists(emutos):
        put('rom', 'emutos-head', b'\x02' + open(emutos, 'rb').read(256))
    magic = b'\xab\xcd\xef\x42'
    put('rom', 'cart', b'\x01' + magic + be32(0) + be32(0xFA0020) + b'\0' * 20 + b'\x4e\x75')
    put('rom', 'cart-prg', b'\x01' + be16(0x601A) + b'\0' * 26 + magic + b'\0' * 40)


# Floppy --------------------------------------------------------------------
def boot_sector(total, spt, heads, executable=False):
    b = bytearray(512)
    b[0:2] = b'\x60\x38'
    b[11:13] = le16(512)
    b[13] = 2
    b[14:16] = le16(1)
    b[16] = 2
    b[17:19] = le16(112)
    b[19:21] = le16(total)
    b[21] = 0xF9
    b[22:24] = le16(5)
    b[24:26] = le16(spt)
    b[26:28] = le16(heads)
    if executable:
        s = sum(struct.unpack('>255H', bytes(b[:510]))) & 0xFFFF
        b[510:512] = be16((0x1234 - s) & 0xFFFF)
    return bytes(b)


def fdc(reg, value, write=False): return bytes([0x80 if write else 0x00, reg, value])
def dma_addr(a): return b'\x03' + be32(a)
def sectors(n, write=False): return bytes([0x84 if write else 0x04, n])
def psg_a(v): return bytes([0x06, v])
def wait(n): return b'\x07' + be16(n)


def floppies():
    select_a = psg_a(0x05)
    read = select_a + dma_addr(0x10000) + sectors(1) + fdc(2, 1) + fdc(0, 0x80) + wait(600) + b'\x05'
    # The write direction: toggling bit 8 clears the chip's FIFO first.
    write = (select_a + dma_addr(0x12000) + b'\x01' + be16(0x90) + sectors(2, True) + fdc(1, 0, True) +
             fdc(2, 3, True) + fdc(0, 0xA0, True) + wait(600) + b'\x05')
    seek = select_a + fdc(3, 40) + fdc(0, 0x10) + wait(600) + fdc(0, 0xC0) + wait(600) + fdc(0, 0x00)
    multi = select_a + dma_addr(0x14000) + sectors(9) + fdc(2, 1) + fdc(0, 0x90) + wait(2000)
    raw = boot_sector(1440, 9, 2)
    put('floppy', 'raw-read', bytes([0x10]) + be16(len(raw)) + raw + read + seek)
    put('floppy', 'raw-write', bytes([0x10]) + be16(len(raw)) + raw + write + read)
    put('floppy', 'raw-b', bytes([0x18]) + be16(len(raw)) + raw + psg_a(0x03) + dma_addr(0x10000) +
        sectors(1, True) + fdc(2, 1, True) + fdc(0, 0xA0, True) + wait(600))
    put('floppy', 'raw-ss', bytes([0xA6]) + be16(512) + boot_sector(720, 9, 1, True) + read + multi)
    put('floppy', 'raw-protected', bytes([0x12]) + be16(len(raw)) + raw + write)
    put('floppy', 'raw-size-only', bytes([0x00]) + be16(512) + raw + read)
    # MSA: every track a run, the first one with its boot sector literal.
    def msa(spt, sides, first, last, tracks=None):
        out = be16(0x0E0F) + be16(spt) + be16(sides - 1) + be16(first) + be16(last)
        boot = boot_sector(spt * 2 * 80, spt, 2)
        for t in range(first, last + 1):
            for s in range(sides):
                if t == first and s == 0:
                    body = boot[:32] + b'\xe5\x00' + be16(spt * 512 - 32)
                else:
                    body = b'\xe5' + bytes([t & 0xFF]) + be16(spt * 512)
                out += be16(len(body)) + body
        return out
    m = msa(9, 2, 0, 79)
    put('floppy', 'msa-write', bytes([0x01]) + be16(len(m)) + m + write + read)
    put('floppy', 'msa-read', bytes([0x03]) + be16(len(m)) + m + read + seek)
    m = msa(10, 1, 0, 81)
    put('floppy', 'msa-10', bytes([0x01]) + be16(len(m)) + m + write)
    m = msa(9, 2, 0, 79)[:300]
    put('floppy', 'msa-cut', bytes([0x01]) + be16(len(m)) + m + read)
    # One run past its track's end (5000 bytes into 4608, then bytes with no
    # room): the track is cut, the image loads and takes a write.
    m = msa(9, 2, 0, 79)
    at = 10 + 2 + 36 + 2  # the record of track 0, side 1
    m = m[:at - 2] + be16(7) + b'\xe5\x6b' + be16(5000) + b'\x01\x02\x03' + m[at + 4:]
    put('floppy', 'msa-overlong', bytes([0x01]) + be16(len(m)) + m + write + read)


# ACSI ----------------------------------------------------------------------
def cdb6(*b): return bytes([0x00]) + bytes(b)
def cdb10(*b): return bytes([0x04]) + bytes(b)
def acsi_dma(to_device, addr=0x20000): return bytes([0x81 if to_device else 0x01]) + be16(addr >> 4)


def acsis():
    status = b'\x02'
    img = bytes([1]) * 512
    steps = (cdb6(0x08, 0, 0, 5, 1, 0) + acsi_dma(False) + status +
             cdb6(0x0A, 0, 0, 7, 2, 0) + acsi_dma(True) + status +
             cdb6(0x12, 0, 0, 0, 36, 0) + acsi_dma(False) + status +
             cdb10(0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0) + acsi_dma(False) + status +
             cdb6(0x03, 0, 0, 0, 18, 0) + acsi_dma(False) + status +
             cdb6(0x1A, 0, 0, 0, 16, 0) + acsi_dma(False) + status)
    put('acsi', 'commands', be16(100) + be16(len(img)) + img + steps)
    put('acsi', 'blank', be16(64) + be16(0) + cdb6(0x08, 0, 0, 0, 1, 0) + acsi_dma(False) + status)
    put('acsi', 'ten-byte', be16(200) + be16(512) + img + cdb10(0x28, 0, 0, 0, 0, 7, 0, 0, 2, 0) +
        acsi_dma(False) + cdb10(0x2A, 0, 0, 0, 0, 190, 0, 0, 20, 0) + acsi_dma(True) + status +
        cdb6(0x0B, 0, 0, 200, 0, 0) + status)


# Partition images ------------------------------------------------------------
def hdd_boot(total, spc, fat_sectors):
    b = bytearray(boot_sector(total, 32, 2))
    b[13] = spc
    b[22:24] = le16(fat_sectors)
    return bytes(b)


def bios_bpb(dev, sp=0x100): return bytes([0x00]) + be16(sp) + bytes([dev])
def bios_rw(dev, write, buf, count, first, sp=0x100):
    return bytes([0x01 | (0x02 if write else 0)]) + be16(sp) + bytes([dev]) + be16(buf) + bytes([count]) + be16(first)


def hdds():
    # FATs that number every cluster, in images as long as their boot sectors say.
    c = hdd_boot(2048, 2, 3)
    d = hdd_boot(1024, 4, 2)
    steps = (bios_bpb(3) + bios_bpb(4) + bios_rw(3, False, 0x100, 2, 0) + bios_rw(3, True, 0x100, 2, 10) +
             bios_rw(4, True, 0x800, 1, 1023) + bios_rw(4, False, 0x800, 3, 1022) + bios_bpb(5))
    put('hdd', 'two-drives', bytes([0x83]) + be16(2048) + be16(len(c)) + c + be16(1024) + be16(len(d)) + d + steps)
    put('hdd', 'drive-c', bytes([0x01]) + be16(2048) + be16(len(c)) + c + be16(0) + be16(0) +
        bios_bpb(3) + bios_rw(3, True, 0x100, 1, 2047) + bios_rw(3, False, 0x100, 1, 2048))
    zero = bytes(512)
    put('hdd', 'no-bpb', bytes([0x83]) + be16(16) + be16(512) + zero + be16(0) + be16(0) + bios_bpb(3) +
        bios_rw(3, False, 0x100, 1, 0))


# Host folder -----------------------------------------------------------------
CALLS = ['Dfree', 'Dcreate', 'Ddelete', 'Dsetpath', 'Fcreate', 'Fopen', 'Fclose', 'Fread', 'Fwrite', 'Fdelete',
         'Fseek', 'Fattrib', 'Dgetpath', 'Fsfirst', 'Fsnext', 'Frename', 'Fdatime', 'Dsetdrv', 'Dgetdrv',
         'Fsetdta', 'Fgetdta', 'Pterm']
PIECES = ['C:', '\\', '..', '.', 'A.TXT', 'SUB', 'B.TXT', 'OUT', 'LINK.TXT', 'SECRET.TXT', '*.*', '*', '?',
          'LONGHO~1.TEX', 'NEW', 'NEW.TXT', '/', 'D:', 'INNER', 'sentinel']


def name(*parts):
    out = bytes([len(parts)])
    for p in parts:
        out += bytes([PIECES.index(p)]) if p in PIECES else b'\xff' + p.encode()
    return out


def call(c, *args): return bytes([CALLS.index(c)]) + b''.join(args) + b'\x00'
def w(v): return be16(v)
def l(v): return be32(v)
def h(slot): return bytes([slot])
def buf(off): return b'\x00' + be16(off)
def cnt(n): return b'\x00' + be16(n)


def gemdos():
    put('gemdos', 'read', call('Fopen', name('C:', '\\', 'A.TXT'), w(0)) + call('Fread', h(0), cnt(50), buf(0)) +
        call('Fseek', l(10), h(0), w(0)) + call('Fread', h(0), cnt(500), buf(0)) + call('Fclose', h(0)))
    put('gemdos', 'write', call('Fcreate', name('C:', '\\', 'NEW.TXT'), w(0)) + call('Fwrite', h(0), cnt(64), buf(0)) +
        call('Fdatime', buf(0x100), h(0), w(1)) + call('Fclose', h(0)) + call('Fattrib', name('C:', '\\', 'NEW.TXT'), w(1), w(1)) +
        call('Frename', w(0), name('C:', '\\', 'NEW.TXT'), name('C:', '\\', 'SUB', '\\', 'NEW.TXT')))
    put('gemdos', 'search', call('Fsetdta', buf(0x200)) + call('Fsfirst', name('C:', '\\', '*.*'), w(0x17)) +
        call('Fsnext') + call('Fsnext') + call('Fsnext') + call('Fgetdta'))
    put('gemdos', 'dirs', call('Dcreate', name('C:', '\\', 'NEW')) + call('Dsetpath', name('\\', 'SUB')) +
        call('Dgetpath', buf(0x300), w(3)) + call('Dfree', buf(0x400), w(3)) + call('Dsetpath', name('..')) +
        call('Ddelete', name('C:', '\\', 'NEW')) + call('Dsetdrv', w(2)) + call('Dgetdrv'))
    put('gemdos', 'escape', call('Fopen', name('C:', '\\', '..', '\\', 'sentinel', '\\', 'SECRET.TXT'), w(2)) +
        call('Fopen', name('C:', '\\', 'OUT', '\\', 'SECRET.TXT'), w(2)) + call('Fwrite', h(0), cnt(8), buf(0)) +
        call('Fcreate', name('C:', '\\', 'LINK.TXT'), w(0)) + call('Fwrite', h(1), cnt(8), buf(0)) +
        call('Fdelete', name('C:', '\\', 'LINK.TXT')) + call('Ddelete', name('C:', '\\', 'OUT')) +
        call('Frename', w(0), name('C:', '\\', 'A.TXT'), name('C:', '\\', '..', '\\', 'A.TXT')) +
        call('Dcreate', name('C:', '\\', 'OUT', '\\', 'NEW')) + call('Fsfirst', name('C:', '\\', 'OUT', '\\', '*.*'), w(0x17)))


# Program files -----------------------------------------------------------------
def prg(text, data=b'', bss=0, relocs=None, sym=b'', flags=0, absolute=0):
    out = be16(0x601A) + be32(len(text)) + be32(len(data)) + be32(bss) + be32(len(sym)) + be32(0) + be32(flags) + be16(absolute)
    out += text + data + sym
    if relocs is None:
        out += be32(0)
    else:
        out += be32(relocs[0]) + bytes(relocs[1:]) + b'\0'
    return out


def programs():
    text = assemble('lea data(pc),a0\nmove.l #data,d0\nmove.l #bss,d1\nrts\ndata: .long data\nbss:\n')
    n = len(text)
    put('pexec', 'relocs', b'\x00' + prg(text[:n - 4], text[n - 4:], 64, [8, 6, 4]))
    put('pexec', 'load-only', b'\x01' + prg(text[:n - 4], text[n - 4:], 64, [8, 6, 4]))
    put('pexec', 'skip-254', b'\x02' + prg(bytes(600), b'', 16, [2, 1, 1, 10]))
    put('pexec', 'absolute', b'\x03' + prg(bytes(16), bytes(8), 8, None, b'', 1, 1))
    put('pexec', 'symbols', b'\x20' + prg(bytes(32), bytes(4), 1024, [0, 8, 8], bytes(14)))
    put('pexec', 'bad-magic', b'\x80' + b'\x60\x1b' + bytes(40))


# Chips -------------------------------------------------------------------------------
def ikbd(*b): return b''.join(bytes([0, 0, v]) for v in b)
def mfp(reg, v): return bytes([3, reg, v])
def psg(reg, v): return bytes([5, reg, v])
def blit(off, v): return bytes([6, off, v >> 8, v & 0xFF])
def video(off, v): return bytes([7, off, v])
def run(n): return bytes([9, n >> 8, n & 0xFF])


def chips():
    put('chips', 'ikbd', ikbd(0x80, 0x01) + run(20000) + bytes([2, 0, 0]) * 4 + ikbd(0x08, 0x0B, 1, 1) +
        bytes([8, 2, 5, 3]) + run(5000) + bytes([2, 0, 0]) * 3 + ikbd(0x1C) + run(8000) + bytes([2, 0, 0]) * 7 +
        ikbd(0x21, 0x00, 0x20) + run(10000) + bytes([8, 0, 0x39]) + ikbd(0x14, 0x15, 0x16, 0x1A, 0x12, 0x1B, 0x26, 1, 1, 0, 0, 0))
    put('chips', 'mfp', mfp(0x0F, 10) + mfp(0x0C, 1) + mfp(0x03, 0x20) + mfp(0x09, 0x20) + mfp(0x0B, 0x48) +
        run(4000) + bytes([4, 0x0F, 0]) + mfp(0x0E, 0x07) + mfp(0x10, 0x80) + run(40000) + bytes([4, 0x06, 0]))
    put('chips', 'psg', psg(0, 0x20) + psg(1, 1) + psg(7, 0x3E) + psg(8, 15) + psg(11, 0x10) + psg(13, 0x0A) +
        psg(8, 0x10) + run(30000) + psg(14, 0x07))
    put('chips', 'blitter', b''.join(blit(i * 2, 0xAAAA) for i in range(16)) + blit(0x20, 2) + blit(0x22, 8) +
        blit(0x24, 1) + blit(0x26, 0x0000) + blit(0x28, 0xFFFF) + blit(0x2A, 0xFFFF) + blit(0x2C, 0xFFFF) +
        blit(0x2E, 2) + blit(0x30, 8) + blit(0x32, 2) + blit(0x34, 0x0000) + blit(0x36, 4) + blit(0x38, 3) +
        blit(0x3A, 0x0203) + blit(0x3C, 0x8000) + run(1000))
    put('chips', 'video', video(0x01, 0x01) + video(0x03, 0x80) + video(0x0A, 0x02) + video(0x60, 0x01) +
        video(0x40, 0x07) + video(0x41, 0x77) + run(65535) + run(65535) + video(0x60, 0x00) + video(0x0A, 0x00) +
        run(65535) + run(65535))


# CPU and disassembler ----------------------------------------------------------------------
CPU_PROGRAM = '''
    .org 0
    .long 0x8000, 0x400
    .rept 62
    .long 0x600
    .endr
    .org 0x400
    moveq #5,d0
1:  add.l d0,d1
    dbf d0,1b
    move.l #0x12345678,d2
    divu #0,d2
    trap #3
    chk #-1,d1
    .short 0xA123
    .short 0xF123
    move.l 1,d0
    move.w 0x20000,d0
    ori.w #0x8000,sr
    nop
    andi.w #0x7fff,sr
    illegal
    move.w #0x2000,sr
    stop #0x2000
    .org 0x600
    rte
'''


def cpus():
    mem = assemble(CPU_PROGRAM)
    for model in range(4):
        put('cpu', 'program-%d' % model, bytes([model, 0x00]) + mem)
    put('cpu', 'short', bytes([0, 3]) + bytes.fromhex('4e714e7160fa'))
    put('cpu', 'irq', bytes([1, 0xE3]) + mem)
    loop = assemble('.org 0\n.long 0x8000,0x400\n.org 0x400\nmoveq #9,d0\n1: move.w d0,(a0)+\ndbf d0,1b\nbra.s 0x400\n')
    put('cpu', 'loop-010', bytes([1, 0x03]) + loop)


DASM = [
    ('68000', 0, 'move.l (8,a0,d1.w),(-4,a1)\n'),
    ('68000', 0, 'movem.l d0-d7/a0-a6,-(a7)\n'),
    ('68000', 0, 'bsr.w .+100\n'),
    ('68000', 0, 'movep.w (4,a0),d1\n'),
    ('68010', 1, 'moves.l (a0),d0\n'),
    ('68010', 1, 'movec vbr,d0\n'),
    ('68020', 3, 'move.l ([8,a0,d1.l*4],16),([4,a1],d2.w,32)\n'),
    ('68020', 3, 'bfextu (a0){d1:8},d2\n'),
    ('68020', 3, 'cas2.l d0:d1,d2:d3,(a0):(a1)\n'),
    ('68020', 3, 'divs.l #1000,d0:d1\n'),
    ('68020', 3, 'trapeq.l #0x12345678\n'),
    ('68030', 5, 'pmove tc,(a0)\n'),
    ('68040', 8, 'move16 (a0)+,(a1)+\n'),
    ('68040', 8, 'fmove.x #0r1.5,fp0\n'),
]


def dasms():
    for i, (cpu, model, text) in enumerate(DASM):
        words = assemble(text, cpu)
        for syntax in range(5):
            header = bytes([model, model, syntax, syntax % 3]) + be32(0x1000 + i * 0x100) + bytes([128])
            put('dasm', '%02d-%d' % (i, syntax), header + words)
    put('dasm', 'wrap', bytes([0, 0, 0, 0]) + be32(0xFFFFFFFC) + bytes([16]) + bytes.fromhex('20300000'))
    put('dasm', 'short-line', bytes([3, 3, 1, 2]) + be32(0x2000) + bytes([5]) + assemble(DASM[6][2], '68020'))


if __name__ == '__main__':
    for f in (roms, floppies, acsis, hdds, gemdos, programs, chips, cpus, dasms):
        f()
    sys.exit(0)
