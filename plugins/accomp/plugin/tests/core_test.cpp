// Generation into a host-queue port is exercised end to end by the render tests.
