# bash completion for docprobe and idmapper.
_docprobe() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        -o|-output|--output|-dtdvalid|--dtdvalid|-relaxng|--relaxng|-schema|--schema|-schematron|--schematron)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        -path|--path)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        -encode|--encode|-dtdvalidfpi|--dtdvalidfpi|-maxmem|--maxmem|-pretty|--pretty|-pattern|--pattern|-xpath|--xpath)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--auto --c14n --c14n11 --catalogs --chkregister --compress --copy --debug --debugent --dropdtd --dtdattr --dtdvalid --dtdvalidfpi --encode --exc-c14n --format --html --htmlout --huge --insert --load-trace --loaddtd --maxmem --memory --noblanks --nocatalogs --nocdata --nocompact --nodefdtd --noenc --noent --nofixup-base-uris --nonet --noout --nowarning --nowrap --noxincludenode --nsclean --oldxml10 --output --path --pattern --postvalid --pretty --push --pushsmall --recover --relaxng --repeat --sax --sax1 --schema --schematron --shell --stream --testIO --timing --valid --version --walker --xinclude --xmlout --xpath " -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _docprobe docprobe

_idmapper() {
    local cur
    cur=${COMP_WORDS[COMP_CWORD]}
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--sgml --shell --create --add --del --noout --no-super-update --verbose --convert" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _idmapper idmapper
