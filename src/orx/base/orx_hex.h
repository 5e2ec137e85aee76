// One hexadecimal digit's value, for the readers of escapes, chunk sizes and percent codes.
#ifndef ORX_BASE_ORX_HEX_H_
#define ORX_BASE_ORX_HEX_H_

// The digit's value (either case); -1 for any other character.
inline int OrxHexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

#endif // ORX_BASE_ORX_HEX_H_
