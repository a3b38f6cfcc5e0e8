#include "job/unWexlin.h"

#include <iostream>

int main(int argc, char** argv) {
    auto* job = new TWexlin();
    for (int i = 1; i < argc; ++i) job->InputFiles.push_back(argv[i]);
    job->OutputFile = "";
    job->OnMaxProgress = [](TWexlin&, std::int32_t v) { std::cerr << "max " << v << "\n"; };
    job->OnStatus = [](TWexlin&, const std::string& t) { std::cerr << t << "\n"; };
    job->OnFinished = [](TWexlin&, std::int32_t v) { std::cerr << v << " Duplicate(s) removed\n"; };
    job->OnError = [](TWexlin&, const std::string& t) { std::cerr << t << "\n"; };
    job->SetFreeOnTerminate(true);
    job->Start();
    TThread::WaitForAll(std::chrono::hours(24));
    return 0;
}
