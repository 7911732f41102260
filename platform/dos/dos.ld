/* dos.ld - lays the program out as a .COM: code in the program segment from
   100h, then data, BSS and stack in a segment of their own behind it. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(start)

DATA_ORIGIN = 0x10;          /* no object has the address 0 */
STACK_BYTES = 0x2000;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.start))
        *(.text .text.*)
    }
    code_end = ABSOLUTE(.);

    /* The data segment starts on the paragraph behind the code; its
       addresses count from DATA_ORIGIN within that segment. */
    data_file_offset = ABSOLUTE(ALIGN(code_end, 16));
    . = DATA_ORIGIN;
    .data : AT(data_file_offset) {
        init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        init_array_end = .;
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(16);
    }
    data_end = ABSOLUTE(.);
    .bss (NOLOAD) : {
        bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        bss_end = .;
        . += STACK_BYTES;
        stack_top = .;
    }
    /* Paragraphs from the program segment to the data segment. */
    data_paragraph = (data_file_offset - DATA_ORIGIN) / 16;
    file_end = data_file_offset + (data_end - DATA_ORIGIN);

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) }
}

ASSERT(code_end <= 0x10000, "the code outgrows its 64 KB segment")
ASSERT(file_end <= 0xFF00, "the program outgrows a .COM file")
ASSERT(stack_top <= 0xFFF0, "data, BSS and stack outgrow their 64 KB segment")
ASSERT(DATA_ORIGIN % 16 == 0, "the data segment must start on a paragraph")
