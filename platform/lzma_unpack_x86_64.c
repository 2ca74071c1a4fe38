/* gfLzmaUnpack (platform/lzma_unpack.h) written out for x86-64, for size: it is the one part of
   the Windows program stored as it is, and this takes under half of the C decoder's bytes.
   The same decoder as platform/lzma_unpack.c: the same probabilities, the same packets; the
   tests hold the two to each other and to liblzma on the same streams. Both the Windows calling
   convention (the program's entry) and the System V one (the tests) are taken.

   Registers through the whole: rdi the output (where the next byte goes), rsi the input, ebp
   the range, ebx the code, r9 the probabilities, r10d the state; on the stack the four last
   distances (as distances, 64 bits each) and the output's end. A bit is decoded on the
   probability at r8 + 2 * rcx (a tree's coders at r8, its node in ecx) and comes back in the
   carry flag; the range is brought back to 2^24 or more before each bit, not after, and once
   at the end, which takes the same bytes. */
#if defined(_WIN32)
/* A section of its own aligned to 1 byte, not the 16 the assembler gives code: the entry's last
   bytes, stored as they are, carry no padding after it. */
#define GF_SECTION ".section .text$gf_lzma, \"x0\"\n"
#define GF_ARGUMENTS "mov rdi, rcx\n lea rax, [rcx + rdx]\n mov rsi, r8\n"
#else
#define GF_SECTION ".text\n"
#define GF_ARGUMENTS "lea rax, [rdi + rsi]\n mov rsi, rdx\n mov r9, rcx\n"
#endif

__asm__(
    ".intel_syntax noprefix\n"
    GF_SECTION
    ".globl gfLzmaUnpackSmall\n"
#if !defined(_WIN32)
    ".type gfLzmaUnpackSmall, @function\n"
#endif
    /* Where each kind of probability starts, as in lzma_unpack.c. */
    ".equ kIsRep, 12\n"
    ".equ kIsRepG0, 24\n"
    ".equ kIsRepG1, 36\n"
    ".equ kIsRepG2, 48\n"
    ".equ kIsRep0Long, 60\n"
    ".equ kPosSlot, 72\n"
    ".equ kSpecPos, 328\n"
    ".equ kAlign, 442\n"
    ".equ kLength, 458\n"
    ".equ kRepLength, 732\n"
    ".equ kLiteral, 1006\n"
    ".equ kProbabilities, 7990\n"
    "gfLzmaUnpackSmall:\n"
    "    push rbx\n push rbp\n push rsi\n push rdi\n"
    GF_ARGUMENTS
    "    push rax\n"                       /* [rsp + 32] the output's end */
    "    push 1\n push 1\n push 1\n push 1\n" /* [rsp] to [rsp + 24] the last four distances */
    /* Every probability at a half. */
    "    mov ecx, kProbabilities\n"
    "0:  mov word ptr [r9 + rcx * 2 - 2], 1024\n"
    "    loop 0b\n"
    /* The first byte is 0, the code starts with the next four; state 0. */
    "    mov ebx, [rsi + 1]\n"
    "    bswap ebx\n"
    "    add rsi, 5\n"
    "    or ebp, -1\n"
    "    xor r10d, r10d\n"
    "1:\n"                                 /* the next packet */
    "    cmp rdi, [rsp + 32]\n"
    "    jae 90f\n"
    "    mov r8, r9\n"
    "    mov ecx, r10d\n"                  /* is it a match? */
    "    call 80f\n"
    "    jc 20f\n"
    /* A literal, on the coder of the byte before's top 3 bits. After a match, while its bits
       agree with those of the byte at the last distance, each bit has the coders of that byte's
       bit (offs 0x100 while they agree, then 0). */
    "    movzx eax, byte ptr [rdi - 1]\n"
    "    shr eax, 5\n"
    "    imul eax, eax, 0x600\n"
    "    lea r8, [r9 + rax + kLiteral * 2]\n"
    "    mov rax, rdi\n"
    "    sub rax, [rsp]\n"
    "    movzx r11d, byte ptr [rax]\n"     /* the match byte */
    "    xor edx, edx\n"                   /* offs */
    "    cmp r10d, 7\n"
    "    jb 2f\n"
    "    mov dh, 1\n"
    "2:  push 1\n"
    "    pop rcx\n"                        /* the symbol, with its leading 1 */
    "3:  add r11d, r11d\n"
    "    mov eax, edx\n"
    "    and edx, r11d\n"
    "    push rax\n"
    "    add eax, edx\n"
    "    push r8\n"
    "    lea r8, [r8 + rax * 2]\n"
    "    call 80f\n"
    "    pop r8\n"
    "    pop rax\n"
    "    adc ecx, ecx\n"
    "    test cl, 1\n"
    "    jnz 4f\n"
    "    xor edx, eax\n"
    "4:  test ch, ch\n"
    "    jz 3b\n"
    "    xchg eax, ecx\n"
    "    stosb\n"
    "    sub r10d, 3\n"                    /* state: 0..3 to 0, 4..9 less 3, 10..11 less 6 */
    "    jae 5f\n"
    "    xor r10d, r10d\n"
    "5:  cmp r10d, 7\n"
    "    jb 1b\n"
    "    sub r10d, 3\n"
    "    jmp 1b\n"
    "20:\n"                                /* a match: at a new distance? */
    "    lea ecx, [r10 + kIsRep]\n"
    "    call 80f\n"
    "    jc 30f\n"
    "    cmp r10d, 7\n"                    /* state 7, or 10 after a match */
    "    sbb eax, eax\n"
    "    and eax, -3\n"
    "    lea r10d, [rax + 10]\n"
    "    push 3\n"                         /* the four distances move down one */
    "    pop rdx\n"
    "    lea r8, [r9 + kLength * 2]\n"
    "    call 50f\n"
    "    push rcx\n"                       /* the length less 2; the distances at [rsp + 8] now */
    "    cmp ecx, 3\n"                     /* the slot, in the class of the length */
    "    jb 21f\n"
    "    push 3\n"
    "    pop rcx\n"
    "21: shl ecx, 7\n"
    "    lea r8, [r9 + rcx + kPosSlot * 2]\n"
    "    push 64\n"
    "    pop rdx\n"
    "    call 60f\n"
    "    mov eax, ecx\n"
    "    cmp ecx, 4\n"
    "    jb 24f\n"
    "    and eax, 1\n"                     /* (2 or 3) << (slot / 2 - 1), then the low bits */
    "    or eax, 2\n"
    "    mov edx, ecx\n"
    "    shr ecx, 1\n"
    "    dec ecx\n"
    "    cmp ecx, 6\n"
    "    jae 23f\n"
    "    shl eax, cl\n"
    "    push rax\n"
    "    sub eax, edx\n"
    "    lea r8, [r9 + rax * 2 + (kSpecPos - 1) * 2]\n"
    "    push 1\n"
    "    pop rdx\n"
    "    shl edx, cl\n"
    "    call 65f\n"
    "    pop rdx\n"
    "    add eax, edx\n"
    "    jmp 24f\n"
    "23: sub ecx, 4\n"                     /* the middle bits even, the last four aligned */
    "    mov edx, eax\n"
    "    call 70f\n"
    "    shl edx, 4\n"
    "    push rdx\n"
    "    lea r8, [r9 + kAlign * 2]\n"
    "    push 16\n"
    "    pop rdx\n"
    "    call 65f\n"
    "    pop rdx\n"
    "    add eax, edx\n"
    "24: inc eax\n"
    "    mov [rsp + 8], rax\n"
    "    pop rcx\n"
    "    jmp 40f\n"
    "30:\n"                                /* at one of the last four distances: which one, 0 to 3 */
    "    xor edx, edx\n"
    "    lea ecx, [r10 + kIsRepG0]\n"
    "31: call 80f\n"
    "    jnc 32f\n"
    "    inc edx\n"
    "    add ecx, kIsRepG1 - kIsRepG0\n"
    "    cmp edx, 3\n"
    "    jb 31b\n"
    "32: test edx, edx\n"
    "    jnz 34f\n"
    "    lea ecx, [r10 + kIsRep0Long]\n"
    "    call 80f\n"
    "    jc 34f\n"
    "    cmp r10d, 7\n"                    /* one byte at the last distance: state 9, or 11 */
    "    sbb eax, eax\n"
    "    and eax, -2\n"
    "    lea r10d, [rax + 11]\n"
    "    or ecx, -1\n"
    "    jmp 40f\n"
    "34: cmp r10d, 7\n"                    /* state 8, or 11 */
    "    sbb eax, eax\n"
    "    and eax, -3\n"
    "    lea r10d, [rax + 11]\n"
    "    lea r8, [r9 + kRepLength * 2]\n"
    "    call 50f\n"
    "40:\n"                                /* the copy: length + 2 bytes at the last distance */
    "    add ecx, 2\n"
    "    push rsi\n"
    "    mov rsi, rdi\n"
    "    sub rsi, [rsp + 8]\n"
    "    rep movsb\n"
    "    pop rsi\n"
    "    jmp 1b\n"
    /* Distance edx (0 to 3) to the front, the ones before it down one; then a length less 2
       on the coder at r8, in ecx: 0..7, 8..15 or 16..271. */
    "50: mov rax, [rsp + 8 + rdx * 8]\n"
    "51: dec edx\n"
    "    js 52f\n"
    "    mov rcx, [rsp + 8 + rdx * 8]\n"
    "    mov [rsp + 16 + rdx * 8], rcx\n"
    "    jmp 51b\n"
    "52: mov [rsp + 8], rax\n"
    "    push 8\n"
    "    pop rdx\n"
    "    xor ecx, ecx\n"
    "    call 80f\n"
    "    jc 53f\n"
    "    add r8, 4\n"
    "    jmp 60f\n"
    "53: inc ecx\n"
    "    call 80f\n"
    "    jc 54f\n"
    "    add r8, 20\n"
    "    call 60f\n"
    "    add ecx, 8\n"
    "    ret\n"
    "54: add r8, 36\n"
    "    mov edx, 256\n"
    "    call 60f\n"
    "    add ecx, 16\n"
    "    ret\n"
    /* A tree's symbol, the highest bit first, in ecx: coders at r8, edx = 1 << its bits. */
    "60: push 1\n"
    "    pop rcx\n"
    "61: call 80f\n"
    "    adc ecx, ecx\n"
    "    cmp ecx, edx\n"
    "    jb 61b\n"
    "    sub ecx, edx\n"
    "    ret\n"
    /* The same with the lowest bit first, in eax: the tree's bits the other way round. */
    "65: call 60b\n"
    "    xor eax, eax\n"
    "66: shr ecx, 1\n"
    "    adc eax, eax\n"
    "    shr edx, 1\n"
    "    cmp edx, 1\n"
    "    jne 66b\n"
    "    ret\n"
    /* ecx bits of even probability, the highest first, after edx's. */
    "70: call 85f\n"
    "    shr ebp, 1\n"
    "    cmp ebx, ebp\n"
    "    jb 71f\n"
    "    sub ebx, ebp\n"
    "71: cmc\n"
    "    adc edx, edx\n"
    "    loop 70b\n"
    "    ret\n"
    /* One bit, in the carry flag, on the probability at r8 + 2 * rcx; changes eax only. */
    "80: push rdx\n"
    "    call 85f\n"
    "    movzx eax, word ptr [r8 + rcx * 2]\n"
    "    mov edx, ebp\n"
    "    shr edx, 11\n"
    "    imul edx, eax\n"
    "    cmp ebx, edx\n"
    "    jae 81f\n"
    "    mov ebp, edx\n"                   /* 0: the range is the bound, the probability up */
    "    xor edx, edx\n"
    "    mov dh, 2048 >> 8\n"
    "    sub edx, eax\n"
    "    shr edx, 5\n"
    "    add [r8 + rcx * 2], dx\n"
    "    pop rdx\n"
    "    ret\n"
    "81: sub ebp, edx\n"                   /* 1: above the bound, the probability down */
    "    sub ebx, edx\n"
    "    shr eax, 5\n"
    "    sub [r8 + rcx * 2], ax\n"
    "    stc\n"
    "    pop rdx\n"
    "    ret\n"
    /* Keeps the range at 2^24 or more, a byte of input at a time; changes eax. Before each
       bit, and once at the end, as the encoder flushed. */
    "85: mov eax, ebp\n"
    "    shr eax, 24\n"
    "    jnz 86f\n"
    "    shl ebp, 8\n"
    "    shl ebx, 8\n"
    "    lodsb\n"
    "    mov bl, al\n"
    "86: ret\n"
    "90:\n"                                /* the end of the input taken */
    "    call 85b\n"
    "    mov rax, rsi\n"
    "    add rsp, 40\n"
    "    pop rdi\n pop rsi\n pop rbp\n pop rbx\n"
    "    ret\n"
    ".att_syntax prefix\n");
