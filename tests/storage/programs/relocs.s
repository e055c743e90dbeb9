| A GEMDOS program whose text and data hold absolute addresses: two fixes in
| the text more than 254 bytes apart, three in the data, one pointing into
| the BSS.
        .text
start:  move.l  #table, d0
        lea     msg, a0
        .space  600, 0x4e
        move.l  #far, d1
        rts
        .data
table:  .long   start
        .long   far
        .long   0x12345678
far:    .long   buf
msg:    .asciz  "loaded"
        .even
        .bss
buf:    .space  300
