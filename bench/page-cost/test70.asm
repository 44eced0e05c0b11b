; A tiny test program for the emulator side of the page-cost bench: mode 13h, and at every
; vertical retrace (70 a second) the whole 320x200 screen redrawn as bands that move one
; row a frame, as a demo's full-screen effect would. Any key ends it.
;   nasm -f bin -o TEST70.COM test70.asm
        org 100h
        mov ax, 13h             ; 320x200, 256 colours
        int 10h
        push word 0A000h
        pop es
        xor bp, bp              ; frame counter
frame:  mov dx, 3DAh            ; input status: bit 3 is the vertical retrace
.out:   in al, dx               ; wait until the beam is out of the retrace...
        test al, 8
        jnz .out
.in:    in al, dx               ; ...and then into the next one
        test al, 8
        jz .in
        xor di, di
        xor si, si              ; row
.row:   mov ax, si
        add ax, bp
        mov ah, al              ; colour: row + frame, two pixels a word
        mov cx, 160
        rep stosw
        inc si
        cmp si, 200
        jb .row
        inc bp
        mov ah, 1               ; a key waiting?
        int 16h
        jz frame
        xor ah, ah
        int 16h
        mov ax, 3               ; back to text mode
        int 10h
        ret
