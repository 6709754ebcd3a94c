; A DOS program (.COM, nasm -f bin) that reads the PC game port, 0x201, as a DOS
; game does, for the seconds given on its command line (60 unless given), and then
; writes every change of what it read to GAMEPORT.TXT on the current drive.
;
; GAMEPORT.TXT holds "ready" while the program runs (so that a caller knows when
; to press); at the end, "centre AX AY BX BY", the four axes' timings at
; rest in hex, then one line for each state read that differs from the one before:
; the axes of stick A and stick B (X, Y) as - (short of centre), 0 or +, a space,
; and the buttons A1 A2 B1 B2 as 1 (pressed) or 0. The port gives a button pressed
; as a low bit (4 to 7); each axis as the time its bit (0 to 3) stays high after a
; write to the port, which is counted here in turns of the reading loop.
        cpu 8086
        org 100h

kLimit  equ 4000h               ; turns of the loop before an axis counts as absent
kBufMax equ 8000h               ; bytes of changes kept; later ones are dropped

start:
        ; The seconds, from the command tail at 81h (spaces, then decimal digits).
        mov si, 81h
        xor bx, bx
.space: lodsb
        cmp al, ' '
        je .space
.digit: cmp al, '0'
        jb .parsed
        cmp al, '9'
        ja .parsed
        sub al, '0'
        xor ah, ah
        xchg ax, bx
        mov cx, 10
        mul cx
        add bx, ax
        lodsb
        jmp .digit
.parsed:
        test bx, bx
        jnz .seconds
        mov bx, 60
.seconds:
        ; The BIOS timer ticks 18.2 times a second at 0040:006C.
        mov ax, bx
        mov cx, 182
        mul cx
        mov cx, 10
        div cx
        mov [duration], ax
        mov ax, 40h
        mov es, ax
        mov ax, [es:6Ch]
        mov [started], ax

        mov dx, readyText
        mov cx, readyLength
        call WriteFile

        ; The axes at rest are the centre the others are measured against; the
        ; first reads after the program starts are let go by.
        mov cx, 16
.settle:
        push cx
        call ReadAxes
        pop cx
        loop .settle
        push es
        push ds
        pop es
        mov si, counts
        mov di, centre
        mov cx, 4
        rep movsw
        mov di, buffer
        mov si, centreText
        mov cx, centreLength
        rep movsb
        mov si, centre
        mov cx, 4
.hex:   mov al, ' '
        stosb
        lodsw
        call Hex4
        loop .hex
        mov ax, 0A0Dh
        stosw
        mov [bufEnd], di
        pop es

.poll:  call ReadState
        ; A line that differs from the last one is kept.
        push es
        push ds
        pop es
        mov si, line
        mov di, last
        mov cx, lineLength
        repe cmpsb
        je .same
        mov si, line
        mov di, last
        mov cx, lineLength
        rep movsb
        mov di, [bufEnd]
        cmp di, buffer + kBufMax - lineLength - 2
        ja .same
        mov si, line
        mov cx, lineLength
        rep movsb
        mov ax, 0A0Dh
        stosw
        mov [bufEnd], di
.same:  pop es
        mov ax, [es:6Ch]
        sub ax, [started]
        cmp ax, [duration]
        jb .poll

        mov dx, buffer
        mov cx, [bufEnd]
        sub cx, dx
        call WriteFile
        mov ax, 4C00h
        int 21h

; Writes CX bytes at DX to GAMEPORT.TXT, made anew; closing the file hands the
; bytes to the host's file at once.
WriteFile:
        push cx
        push dx
        mov ah, 3Ch
        xor cx, cx
        mov dx, fileName
        int 21h
        pop dx
        pop cx
        jc .done
        mov bx, ax
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
.done:  ret

; Fires the port's one-shots and counts, for each of the four axes, the turns of
; the loop until its bit falls, into counts (kLimit for a bit that never falls).
ReadAxes:
        mov ax, kLimit
        mov [counts], ax
        mov [counts + 2], ax
        mov [counts + 4], ax
        mov [counts + 6], ax
        mov dx, 201h
        xor bx, bx
        mov ah, 0Fh             ; the axes' bits not yet fallen
        out dx, al
.turn:  in al, dx
        and al, ah
        cmp al, ah
        je .next
        mov cl, ah
        xor cl, al              ; the bits that fell since the last turn
        mov ah, al
        test cl, 1
        jz .ay
        mov [counts], bx
.ay:    test cl, 2
        jz .bx
        mov [counts + 2], bx
.bx:    test cl, 4
        jz .by
        mov [counts + 4], bx
.by:    test cl, 8
        jz .fallen
        mov [counts + 6], bx
.fallen:
        test ah, ah
        jz .done
.next:  inc bx
        cmp bx, kLimit
        jb .turn
.done:  ret

; Reads the port into line: the four axes against their centre, then the buttons.
ReadState:
        call ReadAxes
        mov si, 0
.axis:  mov ax, [counts + si]
        mov bx, [centre + si]
        call Classify
        mov di, si
        shr di, 1
        mov [line + di], al
        add si, 2
        cmp si, 8
        jb .axis
        mov dx, 201h
        in al, dx
        mov cl, 4
        shr al, cl              ; A1, A2, B1, B2 in bits 0 to 3
        mov di, 5
.button:
        mov ah, '1'
        shr al, 1
        jnc .put
        mov ah, '0'
.put:   mov [line + di], ah
        inc di
        cmp di, 9
        jb .button
        ret

; The character of an axis that took AX turns where its centre took BX: - below
; half the centre, + above one and a half times it, 0 between.
Classify:
        shl ax, 1
        cmp ax, bx
        jb .short
        mov cx, bx
        add cx, bx
        add cx, bx
        cmp ax, cx
        ja .long
        mov al, '0'
        ret
.short: mov al, '-'
        ret
.long:  mov al, '+'
        ret

; Writes AX as four hex digits at ES:DI.
Hex4:
        push cx
        mov cx, 4
.digit: rol ax, 1
        rol ax, 1
        rol ax, 1
        rol ax, 1
        push ax
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:   stosb
        pop ax
        loop .digit
        pop cx
        ret

fileName    db 'GAMEPORT.TXT', 0
readyText   db 'ready', 13, 10
readyLength equ $ - readyText
centreText  db 'centre'
centreLength equ $ - centreText
line        db '0000 0000'
lineLength  equ $ - line
last        db '---- ----'          ; differs from every line, so the first is kept
duration    dw 0
started     dw 0
bufEnd      dw 0
counts      dw 0, 0, 0, 0
centre      dw 0, 0, 0, 0
buffer:
