// The usage text in one place, so that --help and the error path show the same
// words; the numbers' short forms are spelled out because Slurm users type them.
#include "console/usageText.h"

const char* usageText()
{
    return "usage: assocprim [--threads N] [--priority low|normal] [--batch]\n"
           "                 [--from A --to B]\n"
           "       assocprim merge WORK\n"
           "       assocprim verify FILE...\n"
           "       assocprim ranges FROM TO --width W\n"
           "       assocprim --help | --version\n"
           "\n"
           "Searches for associative sets of 24, 16 and 15 consecutive primes and appends\n"
           "them to assocprim24.txt, assocprim16.txt and assocprim15.txt in the working\n"
           "folder, keeping its place in start.txt.\n"
           "\n"
           "  -t, --threads N   worker threads, 1 to 4096 (default: the machine's choice)\n"
           "  --priority P      low (default): the workers yield to every other program;\n"
           "                    normal: for a machine that runs nothing else\n"
           "  --from A --to B   search the sets whose first prime p has A <= p < B\n"
           "  --batch           no screen; exit 0 once the range is done, 75 when stopped\n"
           "                    by SIGTERM or SIGINT before that, 1 on a failure\n"
           "  -h, --help        this text\n"
           "  -V, --version     the program's version\n"
           "\n"
           "  merge WORK        joins the finished ranges WORK/ranges/A-B/ into\n"
           "                    WORK/assocprim24.txt, 16 and 15, checking every line\n"
           "  verify FILE...    checks every line of result files; exit 1 on any bad line\n"
           "  ranges FROM TO --width W\n"
           "                    prints the ranges \"A B\" of width W that cover [FROM, TO)\n"
           "\n"
           "Numbers are decimal digits, or 1e15 (digits, e, exponent) or 2^60 (2^k, k <= 64);\n"
           "an upper bound may be 2^64.\n";
}
