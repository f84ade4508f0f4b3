// Background service program: started detached at launch. This system has
// nothing for it to do, so it ends at once.
int main()
{
    return 0;
}
