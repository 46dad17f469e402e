// A program that does nothing: the baseline beside which bench_calls shows
// how long the front end takes to hand a caller to a node.
int main() { return 0; }
