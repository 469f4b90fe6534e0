/*
 * Hands the arguments to kestrumMain and returns its exit code.
 */
#include "kestrummain.h"

int main(int argc, char *argv[])
{
    return kestrumMain(argc, argv);
}
