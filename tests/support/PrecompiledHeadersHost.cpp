// The program that builds the test programs' shared precompiled header (cmake/DfuTesting.cmake):
// compiled as they are, so that its header fits each of them. It runs no test.
int main() {
    return 0;
}
