# The least a post-processor does with a tool-path file: read each block and
# print its X, Y and Z with four decimals.
BEGIN { RS = "\r?\n"; x = 0; y = 0; z = 0 }
{
    for (i = 1; i <= NF; i++) {
        c = substr($i, 1, 1)
        if (c == "X") x = substr($i, 2) + 0
        else if (c == "Y") y = substr($i, 2) + 0
        else if (c == "Z") z = substr($i, 2) + 0
    }
    printf "X%.4f Y%.4f Z%.4f\n", x, y, z
}
