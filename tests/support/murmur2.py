"""MurmurHash2 (32 bits) with the program's seed 0xC58F1A7B, as the description gives it for the stored hashes of
listings, logs and imports; 0 for no bytes. One copy for every oracle that models a stored hash."""


def murmur2(data: bytes) -> int:
    if not data:
        return 0
    m, mask = 0x5BD1E995, 0xFFFFFFFF
    n = len(data)
    h = (0xC58F1A7B ^ n) & mask
    i = 0
    while n - i >= 4:
        k = int.from_bytes(data[i:i + 4], "little")
        k = (k * m) & mask
        k ^= k >> 24
        k = (k * m) & mask
        h = (h * m) & mask
        h ^= k
        i += 4
    tail = data[i:]
    if len(tail) == 3:
        h ^= tail[2] << 16
    if len(tail) >= 2:
        h ^= tail[1] << 8
    if tail:
        h ^= tail[0]
        h = (h * m) & mask
    h ^= h >> 13
    h = (h * m) & mask
    h ^= h >> 15
    return h


assert murmur2(b"abc") == 1920975550
