// The per-test leak check that every test binary carries.
#ifndef TESSEL_TEST_LEAK_CHECK_H
#define TESSEL_TEST_LEAK_CHECK_H

namespace tessel::test {

// Blocks of library memory allocated since the running test started and not
// freed yet: what the leak check will report if the test ends now.
int blocksSinceTestStart();

}  // namespace tessel::test

#endif
