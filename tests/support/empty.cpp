// Keeps the support library non-empty before its sources exist.
namespace zentrav_test_support_anchor { int anchor = 0; }
