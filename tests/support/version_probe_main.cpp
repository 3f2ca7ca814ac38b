// Does nothing; it exists for the version strings that the build places into its file.
int main() { return 0; }
