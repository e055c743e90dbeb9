| Border tricks on every line, as sync-scroll demos do them: after each HBL
| the resolution goes to high and straight back (the left-border switch),
| and near the end of the display the sync goes to 60 Hz and back (the
| right-border switch). The video chip logs each of these writes. It never
| leaves the loop.

        .text
start:
        move.w  #0x2700,sr
        lea     hbl(pc),a0
        move.l  a0,0x68
        lea     vbl(pc),a0
        move.l  a0,0x70
        lea     0xff8260,a1
        lea     0xff820a,a2
        moveq   #2,d1
        moveq   #0,d0
line:
        stop    #0x2100                 | the next HBL
        move.b  d1,(a1)                 | high resolution ...
        move.b  d0,(a1)                 | ... and low again
        moveq   #26,d2
1:      dbf     d2,1b                   | on to the right border
        move.b  d0,(a2)                 | 60 Hz ...
        move.b  d1,(a2)                 | ... and 50 Hz again
        bra.s   line

hbl:    rte
vbl:    rte
