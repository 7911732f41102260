"""dos_text.py - the checks of a text file for DOS and Windows users: CR LF line ends, 79 columns, printable ASCII."""


def text_faults(name, data):
    """What is wrong with `data` as a text for DOS and Windows users, one message a fault."""
    faults = []
    lines = data.split(b"\r\n")
    if lines[-1] != b"":
        faults.append(f"{name}: does not end with CR LF")
    for number, line in enumerate(lines[:-1], 1):
        if b"\n" in line or b"\r" in line:
            faults.append(f"{name}:{number}: a line end other than CR LF")
        if len(line) > 79:
            faults.append(f"{name}:{number}: {len(line)} columns")
        # Printable ASCII reads the same in code page 437 and in every
        # Windows code page.
        if any(byte < 32 or byte > 126 for byte in line):
            faults.append(f"{name}:{number}: a byte outside printable ASCII")
    return faults
