| Built-in hard-disk driver cartridge, mapped at $FA0000.
| Assemble: m68k-linux-gnu-as -m68000 hdd_driver.s -o x.o && m68k-linux-gnu-objcopy -O binary x.o x.bin
| The host side of every register below is the I/O register window $FFF700-$FFF7FF.
| Gaps hold $FF like an unprogrammed cartridge ROM; each .org also stops a
| routine that would overrun the next one.

        .text
        .set    BASE, 0xfa0000
        .set    HDD_ENABLE, 0xfff704   | word: low byte non-zero = host-folder drive on
        .set    VDI_REG, 0xfff706      | word: 1 report Line-A base, 2 switch on 640x400
        .set    VDI_TRAP, 0xfff707     | byte: low byte of D0 at every TRAP #2
        .set    FIRST_DRIVE, 0xfff708  | word: drive number to register
        .set    VDI_OPCODE, 0xfff70b
        .set    VDI_OPEN, 0xfff70c
        .set    TRAP_CMD, 0xfff720     | byte: 1 GEMDOS trap taken, 2 load pending program
        .set    TRAP_STATUS, 0xfff722  | byte: 0 = call done
        .set    TRAP_REDIRECT, 0xfff724 | byte: non-zero = a call was prepared for TOS
        .set    HDD_CMD, 0xfff701      | byte: 'F' BPB, 'E' sector read/write, 'M' media change
        .set    hdv_bpb, 0x472
        .set    hdv_rw, 0x476
        .set    hdv_mediach, 0x47e
        .set    drvbits, 0x4c2
        .set    OLD_BPB, BASE + 0xb8   | the OS's own handlers, saved at install
        .set    OLD_RW, BASE + 0xbc
        .set    OLD_MEDIACH, BASE + 0xc0
        .set    HDD_DRIVES, BASE + 0xc4 | drvbits of the drives the hooks serve
        .set    trap1_vec, 0x84
        .set    trap2_vec, 0x88

| Cartridge header.
        .long   0xabcdef42              | magic
        .long   0                       | next application
        .long   0x08000000 + BASE + 0x110 | init before the boot disk, at routprin
        .long   BASE + 0x500            | run address
        .word   0                       | time
        .word   0                       | date
        .long   0x200                   | size
        .asciz  "HDD.TOS"

        .org    0x020, 0xff
        jmp     BASE + 0x110:l

| GEMDOS hook, entered through the TRAP #1 vector.
        .org    0x026, 0xff
gemdos_hook:
        move.b  #1, TRAP_CMD:l
        tst.b   TRAP_STATUS:l
        bne.s   1f
        rte                             | the host carried out the call
1:      tst.b   TRAP_REDIRECT:l
        bne.s   2f
pass_on:
        move.l  BASE + 0xb4:l, -(%sp)   | continue in TOS with the caller's frame
        rts
2:      trap    #1                      | create the basepage from the block the host pushed
        lea     16(%sp), %sp
        tst.l   %d0
        bpl.s   3f
        rte
3:      move.b  #2, TRAP_CMD:l          | load the program into the basepage in D0
        tst.b   TRAP_STATUS:l
        bne.s   4f
        rte
4:      tst.b   TRAP_REDIRECT:l
        bne.s   pass_on                 | the host rewrote the caller's Pexec
        move.l  %d0, -(%sp)             | load failed: free the block in A0
        move.l  %a0, -(%sp)
        move.w  #0x49, -(%sp)
        trap    #1
        addq.l  #6, %sp
        move.l  (%sp)+, %d0
        rte

        .org    0x0b0, 0xff
        .word   2                       | first drive number
        .org    0x0b4, 0xff
        .long   0                       | TOS GEMDOS vector
        .long   0                       | hdv_bpb, hdv_rw and hdv_mediach of the OS
        .long   0
        .long   0
        .long   0                       | drives served by the BIOS hooks

| routprin: called by TOS with JSR in supervisor mode.
        .org    0x110, 0xff
routprin:
        movem.l %d0-%d2/%a0-%a2/%a5, -(%sp) | Cconws clobbers D0-D2/A0-A2
        .word   0xa000                  | Line-A init: the host captures the base
        move.w  FIRST_DRIVE:l, %d0
        cmp.w   #2, %d0
        blt.s   1f
        cmp.w   #24, %d0
        ble.s   2f
1:      moveq   #2, %d0
2:      move.w  %d0, BASE + 0xb0:l
        move.w  #1, VDI_REG:l
        lea     0:w, %a5                | base of vectors and system variables
        jsr     BASE + 0x312:l          | hook TRAP #2 and the hard-disk drives
        lea     BASE + 0x1f0:l, %a0
        jsr     BASE + 0x1e0:l          | banner
        move.w  HDD_ENABLE:l, %d0
        bne.s   3f
        lea     BASE + 0x260:l, %a0
        jsr     BASE + 0x1e0:l
        bra.s   9f
3:      move.w  BASE + 0xb0:l, %d0
        and.w   #0x1f, %d0
        moveq   #1, %d1
        lsl.l   %d0, %d1
        or.l    %d1, drvbits(%a5)
        move.l  trap1_vec(%a5), BASE + 0xb4:l
        lea     BASE + 0x26:l, %a0
        move.l  %a0, trap1_vec(%a5)
9:      movem.l (%sp)+, %d0-%d2/%a0-%a2/%a5
        rts

| Print the NUL-terminated text at A0 (Cconws).
        .org    0x1e0, 0xff
print:
        move.l  %a0, -(%sp)
        move.w  #9, -(%sp)
        trap    #1
        addq.l  #6, %sp
        rts

        .org    0x1f0, 0xff
        .ascii  "\r\nKorvalden Hardware Driver\r\nVersion 0.6 (built-in)\r\n\r\n\0"

        .org    0x260, 0xff
        .ascii  "*** Driver disabled ***\r\n\0"

| $FA0300-$FA0311: the host writes the BPB of a drive there.

| Hooks TRAP #2, then the BIOS disk vectors for the drives C/D that have an
| image: the first drive number and the next. Called from routprin.
        .org    0x312, 0xff
hook_drives:
        jsr     BASE + 0x400:l
        moveq   #0, %d2
        move.w  BASE + 0xb0:l, %d1
        bsr.s   ask_drive
        addq.w  #1, %d1
        bsr.s   ask_drive
        move.l  %d2, HDD_DRIVES:l
        beq.s   1f
        or.l    %d2, drvbits:w
        move.l  hdv_bpb:w, OLD_BPB:l
        lea     bpb_hook(%pc), %a0
        move.l  %a0, hdv_bpb:w
        move.l  hdv_rw:w, OLD_RW:l
        lea     rw_hook(%pc), %a0
        move.l  %a0, hdv_rw:w
        move.l  hdv_mediach:w, OLD_MEDIACH:l
        lea     mediach_hook(%pc), %a0
        move.l  %a0, hdv_mediach:w
1:      rts

| Sets bit D1 of D2 when the host has an image for drive D1: it answers a
| BPB call for it with a pointer. A disabled host leaves D0 at 0.
ask_drive:
        moveq   #0, %d0
        move.w  %d1, -(%sp)
        bsr.s   1f
        addq.l  #2, %sp
        tst.l   %d0
        beq.s   2f
        bset    %d1, %d2
2:      rts
1:      move.b  #'F', HDD_CMD:l
        rts

| The BIOS hooks. Each writes its command with A7 still at the BIOS return
| address, so the host finds the arguments where the OS left them; calls
| for other drives go to the OS's handler with the stack untouched. D0
| holds the answer before the command, for a host that is switched off.
| Only D0 and D1 are used, which every OS's C code lets a callee change.
        .macro  bios_hook offset, command, preset, old
        move.w  \offset(%sp), %d0      | the drive number
        cmp.w   #31, %d0
        bhi.s   1f
        move.l  HDD_DRIVES:l, %d1
        btst    %d0, %d1
        beq.s   1f
        moveq   #\preset, %d0
        move.b  #\command, HDD_CMD:l
        rts
1:      move.l  \old:l, -(%sp)
        rts
        .endm

| Getbpb(dev): D0 = the BPB, or 0.
bpb_hook:
        bios_hook 4, 'F', 0, OLD_BPB

| Rwabs(rwflag, buffer, count, sector, dev, long sector): D0 = 0 or an
| error. Physical unit numbers (rwflag bit 3) are never ours: they go to
| the hook's pass-on branch, its label 1.
rw_hook:
        btst    #3, 5(%sp)
        bne.s   1f
        bios_hook 14, 'E', -1, OLD_RW

| Mediach(dev): D0 = 0 unchanged, 2 changed or no medium.
mediach_hook:
        bios_hook 4, 'M', 0, OLD_MEDIACH

| TRAP #2 hook installer.
        .org    0x400, 0xff
        move.l  trap2_vec:w, BASE + 0x420:l
        move.l  #BASE + 0x430, trap2_vec:w
        rts

        .org    0x420, 0xff
        .long   0                       | TOS TRAP #2 vector
        .long   0                       | D0 saved by the hook

| TRAP #2 hook: reports every call, and after an open-workstation VDI call
| asks the host for the 640x400 mode once TOS's handler has returned.
        .org    0x430, 0xff
trap2_hook:
        move.b  %d0, VDI_TRAP:l
        move.l  %d0, BASE + 0x424:l
        cmp.w   #0x73, %d0
        bne.s   1f
        move.l  %d1, %a0                | VDI parameter block
        move.l  (%a0), %a0              | control array
        move.w  (%a0), %d0              | opcode
        move.b  %d0, VDI_OPCODE:l
        cmp.w   #1, %d0
        bne.s   1f
        move.b  #1, VDI_OPEN:l
        move.l  #BASE + 0x474, -(%sp)   | make TOS's handler return to us
        move.w  %sr, -(%sp)
1:      move.l  BASE + 0x424:l, %d0
        move.l  BASE + 0x420:l, %a0
        jmp     (%a0)
        .org    0x474, 0x4e71
        move.w  #2, VDI_REG:l
        rte

| Run program: the information text, a key, and back to the desktop.
        .org    0x500, 0xff
        pea     info(%pc)
        move.w  #9, -(%sp)
        trap    #1
        addq.l  #6, %sp
        move.w  #7, -(%sp)
        trap    #1
        addq.l  #2, %sp
        clr.w   -(%sp)
        trap    #1

        .org    0x520, 0xff
info:
        .ascii  "\033E\r\n"
        .ascii  "  ==============================\r\n"
        .ascii  "    Korvalden Hardware Driver\r\n"
        .ascii  "  ==============================\r\n"
        .ascii  "\r\n"
        .ascii  "  This driver handles:\r\n"
        .ascii  "  - VDI resolution setup\r\n"
        .ascii  "  - Shared folder access\r\n"
        .ascii  "\r\n"
        .ascii  "  It is automatically loaded\r\n"
        .ascii  "  at boot from the cartridge.\r\n"
        .ascii  "\r\n"
        .ascii  "  Press any key to return...\r\n"
        .byte   0
