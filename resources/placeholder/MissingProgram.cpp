// Stands in the components archive for a program that this build does not make
// yet. Whoever starts it learns at once which program is missing, and the
// failing exit status keeps a caller from taking it for a working component.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const char* name = argc > 0 && argv[0] ? argv[0] : "program";
    if (const char* slash = std::strrchr(name, '/'))
        name = slash + 1;
    std::fprintf(stderr, "%s: this program is missing from this installation.\n", name);
    return 1;
}
