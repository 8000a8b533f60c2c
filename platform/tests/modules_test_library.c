/* A host library for the module tests: two plain exports and nothing that would keep it loaded
   after its last dlclose. */
int ModulesTestAnswer(void) {
    return 42;
}

int ModulesTestTwice(int value) {
    return 2 * value;
}
