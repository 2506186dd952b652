/* test_module.c - a tiny loadable module for the module-loading tests. Built twice, into two
 * folders, with a different QEL_TEST_MODULE_MARK, so a test can tell which copy was loaded. */

int ordinal_1(void) { return QEL_TEST_MODULE_MARK; }

int ordinal_2(void) { return 100 + QEL_TEST_MODULE_MARK; }

int qel_test_module_named(void) { return 1000 + QEL_TEST_MODULE_MARK; }
