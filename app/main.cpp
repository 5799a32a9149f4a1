#include "app/Programm.h"

int main(int argc, char** argv)
{
    return quelvor::Programm(argc, argv);
}
