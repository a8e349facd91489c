var lvNotes={checkedOut:[[660,.07],[880,.12]],checkedIn:[[880,.07],[660,.12]],reserved:[[784,.07],[0,.04],[784,.10]],error:[[220,.14],[165,.22]]};
var lvCtx=null,lvWait=null;
function lvPlay(e,v){var t=lvCtx.currentTime,n=lvNotes.hasOwnProperty(e)?lvNotes[e]:[],p=0.6*v/100*(e==='error'?0.5:1);for(var i=0;i<n.length;i++){var f=n[i][0],d=n[i][1];if(f!==0){var o=lvCtx.createOscillator(),g=lvCtx.createGain();o.type=e==='error'?'square':'sine';o.frequency.value=f;g.gain.setValueAtTime(0,t);g.gain.linearRampToValueAtTime(p,t+.012);g.gain.setValueAtTime(p,t+d-.012);g.gain.linearRampToValueAtTime(0,t+d);o.connect(g);g.connect(lvCtx.destination);o.start(t);o.stop(t+d);}t+=d;}}
function lvTakeWaiting(){if(lvWait){var w=lvWait;lvWait=null;lvPlay(w[0],w[1]);}}
function lvUnlock(){if(!lvCtx||lvCtx.state==='running'){lvTakeWaiting();return;}lvCtx.resume().then(lvTakeWaiting,function(){});}
['pointerdown','keydown','touchstart'].forEach(function(n){window.addEventListener(n,lvUnlock,true);});
function lvSound(e,v){try{if(!lvCtx){var C=window.AudioContext||window.webkitAudioContext;lvCtx=new C();}if(lvCtx.state==='running'){lvPlay(e,v);return;}lvWait=[e,v];lvCtx.resume().then(function(){if(lvCtx.state==='running')lvTakeWaiting();},function(){});}catch(x){}}
