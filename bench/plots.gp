# Draws the plots of a benchmark run: gnuplot -e "results='DIR'; plots='DIR'" bench/plots.gp

set terminal pngcairo size 1200,800 font "DejaVu Sans,10"
set output plots."/waveforms.png"
set multiplot layout 2,2 title "Recorded CC stream (steps) against the ideal curve, two cycles at 1 Hz, depth 1, centre 63"
set xlabel "time since the first message (ms)"
set ylabel "controller value"
set yrange [-5:155]
set ytics (0, 32, 64, 96, 127)
set xrange [0:2000]
set key top center horizontal
do for [wave in "sine square saw triangle"] {
    set title wave
    plot results."/wave-".wave."-ideal.dat" using 1:2 with lines linewidth 2 linecolor rgb "#9db4ff" title "ideal", \
         results."/wave-".wave.".dat" using 1:2 with steps linewidth 1 linecolor rgb "#b03020" title "sent"
}
unset multiplot

set terminal pngcairo size 1000,560 font "DejaVu Sans,10"
set output plots."/step-intervals.png"
set title "Step intervals: the generator against cyclictest (10 ms + its lateness), same interval and policy"
set xlabel "interval (ms); the last bin holds everything later"
set ylabel "steps"
set logscale y
set yrange [0.8:*]
set autoscale x
set key top right
set style fill transparent solid 0.5 noborder
set boxwidth 0.009
plot results."/step-intervals.dat" using 1:2 with boxes linecolor rgb "#b03020" title "Ondulo's generator", \
     results."/step-intervals.dat" using 1:3 with boxes linecolor rgb "#3060c0" title "cyclictest"

# The runs beside two CPU hogs: each wake-up's lateness from the median up,
# the generator against cyclictest, one panel per case that ran.
set terminal pngcairo size 1200,420 font "DejaVu Sans,10"
set output plots."/lateness-under-load.png"
unset logscale
set ytics autofreq
set termoption noenhanced
set multiplot layout 1,3 title "Wake-up lateness beside two CPU hogs: the generator against cyclictest, same policy"
set xlabel "percentile"
set ylabel "lateness (us)"
set logscale y
set xrange [50:100]
set yrange [10:1000000]
unset style
set key top left
do for [c in "a b c"] {
    file = results."/load/load-".c.".dat"
    set title (c eq "a" ? "(a) normal user, ordinary" : (c eq "b" ? "(b) normal user, RealtimeKit" : "(c) root, SCHED_RR 99"))
    if (system("test -s ".file." && echo 1") eq "1") {
        plot file using 1:2 with lines linewidth 2 linecolor rgb "#b03020" title "Ondulo's generator", \
             file using 1:3 with lines linewidth 2 linecolor rgb "#3060c0" title "cyclictest"
    } else {
        set label 1 "did not run" at graph 0.4, graph 0.5
        plot 1/0 notitle
        unset label 1
    }
}
unset multiplot

# In time with the beat: five minutes of the hour at 120 BPM with jittered
# stamps and a stall each minute; the old rule on the left, ours and the
# offline ideal on the right, zoomed in.
reset
set terminal pngcairo size 1200,460 font "DejaVu Sans,10"
set output plots."/phase-offset.png"
set termoption noenhanced
set multiplot layout 1,2 title "Offset of the wave against the beat, 120 BPM, stamps +-2 ms, a 150 ms stall of the input each minute"
set xlabel "time (s)"
set ylabel "offset (ms, positive late)"
set key top left
set title "beside the old rule (moved by the measured tempo)"
plot results."/phase-offset.dat" using 1:4 with lines linecolor rgb "#909090" title "old rule", \
     results."/phase-offset.dat" using 1:2 with lines linewidth 2 linecolor rgb "#b03020" title "Ondulo"
set title "beside the ideal (count of clocks, every stamp known)"
set yrange [-5:5]
plot results."/phase-offset.dat" using 1:3 with lines linecolor rgb "#9db4ff" title "ideal", \
     results."/phase-offset.dat" using 1:2 with lines linewidth 1 linecolor rgb "#b03020" title "Ondulo"
unset multiplot
