/* A host library for the module tests: two plain exports and nothing that would keep it loaded
   after its last dlclose. The tests find the exports by name, so only here are they declared. */
int ModulesTestAnswer(void);
int ModulesTestTwice(int value);

int ModulesTestAnswer(void) {
    return 42;
}

int ModulesTestTwice(int value) {
    return 2 * value;
}
